// Numbers as iophost reads them everywhere on its command line: decimal only, with an optional
// leading minus and nothing around them (no spaces, no plus sign, no hexadecimal).
#ifndef IOPHOST_DECIMAL_NUMBER_H
#define IOPHOST_DECIMAL_NUMBER_H

#include <string>

namespace iophost {

enum class Parsed { kNumber, kNotANumber, kTooLarge };

/// A whole number such as "-12".
Parsed parse_whole_number(const std::string& text, long long& value);

/// A 32-bit float such as "-1.5e3", "inf" or "nan". A value too small for a float is rounded
/// (to 0 or a denormal); one too large is kTooLarge.
Parsed parse_float_number(const std::string& text, float& value);

}  // namespace iophost

#endif
