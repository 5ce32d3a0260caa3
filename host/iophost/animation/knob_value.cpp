// SPDX-License-Identifier: Apache-2.0
#include "animation/knob_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "animation/decimal_number.h"
#include "process/errors.h"

using DD::Image::Knob;

namespace iophost {

namespace {

// A value the command line gives a knob: when it does not suit, the command line can never work.
UsageError bad_value(const Knob& knob, const std::string& text, const std::string& why) {
  return UsageError("knob " + std::string(knob.name()) + ": value '" + text + "' " + why);
}

// Matches in any letter case, so "TRUE" and "On" pass, by lowering its own copy of the text. `out`
// is not written when it returns false.
bool parse_bool(std::string text, bool& out) {
  // std::tolower takes an int that must fit an unsigned char (or be EOF), so a byte above 127 in a
  // signed char has to be converted first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true" || text == "on" || text == "1") {
    out = true;
  } else if (text == "false" || text == "off" || text == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// `part` is what gets parsed, `whole` what the error quotes: for a colour typed as "1,x,0,1" the
// message shows all of it, not just "x".
float float_or_throw(const Knob& knob, const std::string& whole, const std::string& part) {
  float v = 0;
  if (parse_float_number(part, v) != Parsed::kNumber) {
    throw bad_value(knob, whole, "is not a number");
  }
  return v;
}

// A float as the shortest text that reads back as the same float.
std::string float_text(float value) {
  // std::to_chars writes no terminating null, so the string is built up to the end pointer it
  // returns.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

std::string setting_text(const Knob& knob) {
  switch (knob.kind()) {
    case Knob::CHANNELS:
    case Knob::CHANNEL:
      return knob.text();
    case Knob::BOOL:
      return knob.value() != 0 ? "true" : "false";
    case Knob::INT:
      // Through an integer, since std::to_string of a double would give "12.000000" for 12.
      return std::to_string(static_cast<long long>(knob.value()));
    case Knob::FLOAT:
      // Narrowed to a float first: the float nearest 0.1, printed as a double, would read
      // 0.10000000149011612 instead of 0.1.
      return float_text(static_cast<float>(knob.value()));
    case Knob::COLOR: {
      std::string text = float_text(static_cast<float>(knob.value(0)));
      for (int i = 1; i < 4; ++i) text += "," + float_text(static_cast<float>(knob.value(i)));
      return text;
    }
  }
  return "";
}

Knob& knob_named(HostNode& node, const std::string& name) {
  try {
    return node.knob(name);
  } catch (const NodeError& e) {
    throw UsageError(e.what());
  }
}

const char* kind_name(Knob::Kind kind) {
  switch (kind) {
    case Knob::COLOR:
      return "color";
    case Knob::INT:
      return "int";
    case Knob::FLOAT:
      return "float";
    case Knob::BOOL:
      return "bool";
    case Knob::CHANNELS:
      return "channels";
    case Knob::CHANNEL:
      return "channel";
  }
  return "unknown";
}

// A single number goes into component 0 and the others stay 0; a colour fills all four.
KnobValue parse_knob_value(const Knob& knob, const std::string& text) {
  KnobValue value{};
  switch (knob.kind()) {
    case Knob::INT: {
      long long v = 0;
      const Parsed parsed = parse_whole_number(text, v);
      if (parsed == Parsed::kNotANumber) throw bad_value(knob, text, "is not an integer");
      // Both tests are needed: 3000000000 fits a long long and fails the comparison, while a
      // number too long even for that leaves `v` at 0 and shows only as kTooLarge.
      if (parsed == Parsed::kTooLarge || v < INT_MIN || v > INT_MAX) {
        throw bad_value(knob, text, "does not fit in a 32-bit integer");
      }
      value[0] = static_cast<double>(v);
      break;
    }
    case Knob::FLOAT:
      value[0] = float_or_throw(knob, text, text);
      break;
    case Knob::BOOL: {
      bool v;
      if (!parse_bool(text, v)) throw bad_value(knob, text, "is not true/false, on/off or 1/0");
      value[0] = v ? 1 : 0;
      break;
    }
    case Knob::COLOR: {
      std::vector<std::string> parts;
      std::stringstream in(text);
      for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
      // std::getline gives no empty part after a last comma, so "1,2,3,4," would pass as four
      // numbers; the part added here makes it five, which is refused.
      if (!text.empty() && text.back() == ',') parts.push_back("");
      if (parts.size() != 1 && parts.size() != 4) {
        throw bad_value(knob, text, "is not one number or four comma-separated numbers");
      }
      for (size_t i = 0; i < 4; ++i) {
        value[i] = float_or_throw(knob, text, parts[parts.size() == 1 ? 0 : i]);
      }
      break;
    }
    case Knob::CHANNELS:
    case Knob::CHANNEL:
      throw bad_value(knob, text, "is for a knob of channel names, which holds no number");
  }
  if (knob.has_range() && knob.range().enforced) {
    const DD::Image::IRange& range = knob.range();
    // Only component 0 is tested for the other kinds: their unused zeros would fail a range such
    // as 1 to 10.
    for (size_t i = 0; i < (knob.kind() == Knob::COLOR ? value.size() : 1); ++i) {
      // Written as a negation so that NaN, which compares false with everything, is refused too.
      if (!(value[i] >= range.min && value[i] <= range.max)) {
        throw bad_value(knob, text,
                        "is outside its range, " + number_text(range.min) + " to " +
                            number_text(range.max) + ", which the node enforces");
      }
    }
  }
  return value;
}

KnobValue kept_in_range(const Knob& knob, KnobValue value) {
  if (!knob.has_range() || !knob.range().enforced) return value;
  const DD::Image::IRange& range = knob.range();
  for (double& v : value) {
    // Without the test NaN would turn into the minimum, as std::max returns its first argument
    // when the comparison is false. In a range of 0 to 1, 1.5 becomes 1.
    if (!std::isnan(v)) v = std::min(range.max, std::max(range.min, v));
  }
  return value;
}

void apply_setting(HostNode& node, Knob& knob, const std::string& text) {
  // Text is stored as typed and must not reach parse_knob_value(), which throws for the channel
  // kinds.
  if (is_text(knob)) {
    if (text.empty()) throw bad_value(knob, text, "names no channel");
    node.edit(knob, text);
  } else {
    node.edit(knob, parse_knob_value(knob, text));
  }
}

void apply_settings(HostNode& node, const std::vector<std::pair<std::string, std::string>>& sets) {
  for (const auto& [name, value] : sets) {
    DD::Image::Knob& knob = knob_named(node, name);
    // The lookup stays outside the try, as knob_named() already throws a UsageError. Settings
    // stored before the one that fails are not undone here.
    try {
      apply_setting(node, knob, value);
    } catch (const NodeError& e) {
      throw UsageError(std::string(e.what()) + " (--set " + name + "=" + value + ")");
    }
  }
}

}  // namespace iophost
