// SPDX-License-Identifier: Apache-2.0
// The panel under declaration and the declaration functions.
#include "DDImage/Knobs.h"

namespace DD {
namespace Image {

// Declares knobs on a panel and owns them. A typed declaration puts a pointer to the operator's
// field into a new Knob, which add() appends and the panel's destructor deletes. SetRange,
// SetFlags, ClearFlags and Tooltip take no knob: they act on what last() returns, so they belong
// directly after the declaration they refine, and on a null last() they do nothing.
Knob_Closure::Knob_Closure() {}

Knob_Closure::~Knob_Closure() {
  for (Knob* k : knobs_) delete k;
}

Knob* Knob_Closure::add(Knob* knob) {
  knobs_.push_back(knob);
  return knob;
}

// The scan runs in declaration order, so of two knobs with one name the earlier is returned; no
// match gives null.
Knob* Knob_Closure::find(const char* name) const {
  for (Knob* k : knobs_) {
    if (k->is(name)) return k;
  }
  return nullptr;
}

int Knob_Closure::line_of(size_t i) const {
  int line = 0;
  for (size_t k = 0; k <= i && k < knobs_.size(); ++k) {
    if (k == 0 || (knobs_[k]->flags() & Knob::STARTLINE)) ++line;
  }
  return line;
}

namespace {

Knob* declare(Knob_Closure& f, Knob::Kind kind, void* field, const char* name, const char* label) {
  return f.add(new Knob(kind, field, name, label));
}

// The ranged declarations hand their range on themselves.
Knob* declare_ranged(Knob_Closure& f, Knob::Kind kind, void* field, const IRange& range,
                     const char* name, const char* label) {
  Knob* k = declare(f, kind, field, name, label);
  // Must follow declare at once, since SetRange reaches the knob through last(), not through k.
  SetRange(f, range.min, range.max, range.enforced);
  return k;
}

}  // namespace

Knob* AColor_knob(Knob_Closure& f, float* rgba, const IRange& range, const char* name,
                  const char* label) {
  return declare_ranged(f, Knob::COLOR, rgba, range, name, label);
}

Knob* Int_knob(Knob_Closure& f, int* field, const char* name, const char* label) {
  return declare(f, Knob::INT, field, name, label);
}

Knob* Int_knob(Knob_Closure& f, int* field, const IRange& range, const char* name,
               const char* label) {
  return declare_ranged(f, Knob::INT, field, range, name, label);
}

Knob* Float_knob(Knob_Closure& f, float* field, const IRange& range, const char* name,
                 const char* label) {
  return declare_ranged(f, Knob::FLOAT, field, range, name, label);
}

Knob* Bool_knob(Knob_Closure& f, bool* field, const char* name, const char* label) {
  return declare(f, Knob::BOOL, field, name, label);
}

Knob* ChannelSet_knob(Knob_Closure& f, std::string* selection, const char* name,
                      const char* label) {
  return declare(f, Knob::CHANNELS, selection, name, label);
}

Knob* Channel_knob(Knob_Closure& f, std::string* channel, const char* name, const char* label) {
  return declare(f, Knob::CHANNEL, channel, name, label);
}

void SetRange(Knob_Closure& f, double minimum, double maximum, bool enforced) {
  if (Knob* k = f.last()) k->set_range(IRange(minimum, maximum, enforced));
}

void SetFlags(Knob_Closure& f, Knob::FlagMask mask) {
  if (Knob* k = f.last()) k->set_flag(mask);
}

void ClearFlags(Knob_Closure& f, Knob::FlagMask mask) {
  if (Knob* k = f.last()) k->clear_flag(mask);
}

void Tooltip(Knob_Closure& f, const char* text) {
  if (Knob* k = f.last()) k->set_tooltip(text);
}

}  // namespace Image
}  // namespace DD
