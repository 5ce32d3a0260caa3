// SPDX-License-Identifier: Apache-2.0
// Numbers as iophost reads them everywhere on its command line: decimal only, with an optional
// leading minus and nothing around them (no spaces, no plus sign, no hexadecimal).
#ifndef IOPHOST_DECIMAL_NUMBER_H
#define IOPHOST_DECIMAL_NUMBER_H

#include <string>

namespace iophost {

enum class Parsed { kNumber, kNotANumber, kTooLarge };

/// A whole number such as "-12".
Parsed parse_whole_number(const std::string& text, long long& value);

/// A 32-bit float such as "-1.5e3", "inf" or "nan": the float nearest the number written, so
/// one too small for a float is 0 or a denormal and one too large an infinity, as IEEE
/// rounding makes them. Never kTooLarge.
Parsed parse_float_number(const std::string& text, float& value);

/// The shortest text that reads back as `v`; "nan" for any NaN.
std::string number_text(double v);

/// The float nearest `x`: infinite beyond the largest float, NaN for NaN.
float nearest_float(double x);

}  // namespace iophost

#endif
