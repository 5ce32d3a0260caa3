// SPDX-License-Identifier: Apache-2.0
// A knob's state, and the host's store of a value into the field it is bound to.
#include <cstring>

#include "DDImage/Knob.h"

namespace DD {
namespace Image {

// Keeps a knob's flags, range and texts, and moves values between the host and the operator's
// field through an untyped pointer. Only kind_ tells the field's real type, so each store checks
// it before writing, and value() and text() choose their cast by it. The knob never frees the
// field, which must outlive every store and read.
Knob::Knob(Kind kind, void* field, const char* name, const char* label)
    : kind_(kind),
      field_(field),
      name_(name ? name : ""),
      label_(label ? label : ""),
      has_label_(label != nullptr),
      has_range_(false),
      range_(0.0, 1.0, false),
      flags_(kind == BOOL ? 0 : STARTLINE) {}

bool Knob::store_text(const std::string& text) {
  if (kind_ != CHANNELS && kind_ != CHANNEL) return false;
  *static_cast<std::string*>(field_) = text;
  return true;
}

std::string Knob::text() const {
  return kind_ == CHANNELS || kind_ == CHANNEL ? *static_cast<const std::string*>(field_)
                                               : std::string();
}

Knob::~Knob() {}

bool Knob::is(const char* name) const {
  // The null test comes first because a std::string must not be compared with a null pointer.
  return name && name_ == name;
}

void Knob::set_range(const IRange& range) {
  has_range_ = true;
  range_ = range;
}

void Knob::set_flag(FlagMask mask) {
  flags_ |= mask;
  // Logged even when flags_ does not change, so the list keeps every call in order.
  flag_calls_.push_back(FlagCall{true, mask});
}

void Knob::clear_flag(FlagMask mask) {
  flags_ &= ~mask;
  flag_calls_.push_back(FlagCall{false, mask});
}

void Knob::enable(bool on) {
  // Unlike set_flag() and clear_flag(), this leaves no entry in flag_calls_.
  if (on) {
    flags_ &= ~DISABLED;
  } else {
    flags_ |= DISABLED;
  }
}

bool Knob::store_int(int value) {
  if (kind_ != INT) return false;
  *static_cast<int*>(field_) = value;
  return true;
}

bool Knob::store_float(float value) {
  if (kind_ != FLOAT) return false;
  *static_cast<float*>(field_) = value;
  return true;
}

bool Knob::store_bool(bool value) {
  if (kind_ != BOOL) return false;
  *static_cast<bool*>(field_) = value;
  return true;
}

bool Knob::store_color(const float rgba[4]) {
  if (kind_ != COLOR) return false;
  // An array parameter is really a pointer, so sizeof(rgba) would not give the four floats' size.
  std::memcpy(field_, rgba, 4 * sizeof(float));
  return true;
}

double Knob::value(int i) const {
  switch (kind_) {
    case COLOR:
      return static_cast<const float*>(field_)[i];
    case INT:
      return *static_cast<const int*>(field_);
    case FLOAT:
      return *static_cast<const float*>(field_);
    case BOOL:
      return *static_cast<const bool*>(field_) ? 1.0 : 0.0;
    case CHANNELS:
    case CHANNEL:
      return 0.0;
  }
  return 0.0;
}

}  // namespace Image
}  // namespace DD
