// SPDX-License-Identifier: Apache-2.0
// A knob of a node's panel: a named control bound to one field of the operator.
#ifndef DDIMAGE_KNOB_H
#define DDIMAGE_KNOB_H

#include <stdint.h>

#include <string>
#include <vector>

#include "DDImage_API.h"

namespace DD {
namespace Image {

/// The range of a knob: its minimum, maximum, and whether the host keeps values inside it.
struct IRange {
  double min, max;
  bool enforced;
  IRange(double minimum, double maximum, bool enforce = false)
      : min(minimum), max(maximum), enforced(enforce) {}
};

class DDImage_API Knob {
 public:
  typedef uint64_t FlagMask;
  static const FlagMask DISABLED = 0x80;     ///< shown greyed out; the user cannot edit it
  static const FlagMask STARTLINE = 0x1000;  ///< begins a new line of the panel
  /// Declared by the host's wrapper, not by the operator.
  static const FlagMask WRAPPER = uint64_t(1) << 40;

  /// CHANNELS and CHANNEL knobs hold text, a selection of channels or one channel by name.
  enum Kind { COLOR, INT, FLOAT, BOOL, CHANNELS, CHANNEL };

  /// One SetFlags or ClearFlags call, as the panel recorded it.
  struct FlagCall {
    bool set;
    FlagMask mask;
  };

  /// A knob bound to `field`, with the host's default flags for its kind: a check box continues
  /// the current line, every other kind begins a new one.
  Knob(Kind kind, void* field, const char* name, const char* label);
  virtual ~Knob();

  /// True exactly when this knob's name is `name` (exact, case-sensitive).
  bool is(const char* name) const;
  const char* name() const { return name_.c_str(); }
  /// The label, or null when the declaration gave none.
  const char* label() const { return has_label_ ? label_.c_str() : 0; }
  Kind kind() const { return kind_; }
  void* field() const { return field_; }

  bool has_range() const { return has_range_; }
  const IRange& range() const { return range_; }
  void set_range(const IRange& range);

  FlagMask flags() const { return flags_; }
  void set_flag(FlagMask mask);
  void clear_flag(FlagMask mask);
  const std::vector<FlagCall>& flag_calls() const { return flag_calls_; }

  const char* tooltip() const { return tooltip_.c_str(); }
  void set_tooltip(const char* text) { tooltip_ = text ? text : ""; }

  /// The enable operation: true clears DISABLED, false sets it.
  virtual void enable(bool on);
  bool enabled() const { return (flags_ & DISABLED) == 0; }

  /// The host's store of a user's value into the bound field; false when the kind differs.
  bool store_int(int value);
  bool store_float(float value);
  bool store_bool(bool value);
  bool store_color(const float rgba[4]);
  bool store_text(const std::string& text);  ///< CHANNELS and CHANNEL knobs
  /// The value in the bound field, component i (0 to 3 for COLOR); 0 for text.
  double value(int i = 0) const;
  /// The text in the bound field of a CHANNELS or CHANNEL knob, empty for the other kinds.
  std::string text() const;

 private:
  Kind kind_;
  void* field_;
  std::string name_, label_, tooltip_;
  bool has_label_;
  bool has_range_;
  IRange range_;
  FlagMask flags_;
  std::vector<FlagCall> flag_calls_;
};

}  // namespace Image
}  // namespace DD

#endif
