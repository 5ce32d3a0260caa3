// SPDX-License-Identifier: Apache-2.0
#include "animation/decimal_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace iophost {

namespace {

// std::from_chars already reads exactly this grammar: no spaces, no '+', no "0x".
template <typename T>
Parsed parse_all(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || stop != end || error == std::errc::invalid_argument) {
    return Parsed::kNotANumber;
  }
  return error == std::errc::result_out_of_range ? Parsed::kTooLarge : Parsed::kNumber;
}

}  // namespace

Parsed parse_whole_number(const std::string& text, long long& value) {
  return parse_all(text, value);
}

Parsed parse_float_number(const std::string& text, float& value) {
  const Parsed parsed = parse_all(text, value);
  if (parsed != Parsed::kTooLarge) return parsed;
  // The grammar is checked; strtod rounds what from_chars will not (beyond a double, too).
  value = nearest_float(std::strtod(text.c_str(), nullptr));
  return Parsed::kNumber;
}

float nearest_float(double x) {
  // Halfway between the largest float and the next power of two: from there on, an infinity.
  const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(x) >= overflow) return std::signbit(x) ? -HUGE_VALF : HUGE_VALF;
  return static_cast<float>(x);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";  // whatever its sign bit
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace iophost
