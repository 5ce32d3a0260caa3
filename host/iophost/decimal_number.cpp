#include "decimal_number.h"

#include <charconv>
#include <cmath>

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
  double wide = 0;
  if (parse_all(text, wide) == Parsed::kNumber && std::fabs(wide) < 1.0) {
    value = static_cast<float>(wide);  // underflow: the nearest float, as a user typing it means
    return Parsed::kNumber;
  }
  return Parsed::kTooLarge;
}

}  // namespace iophost
