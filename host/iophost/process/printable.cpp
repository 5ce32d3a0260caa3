// SPDX-License-Identifier: Apache-2.0
#include "process/printable.h"

#include <cstdio>

namespace iophost {

// Walks the bytes once, writing control characters as visible escapes and copying the rest, so
// other UTF-8 sequences pass whole and a backslash stays single.
std::string printable(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  char escape[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\n') {
      safe += "\\n";
    } else if (c == '\t') {
      safe += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      safe += escape;
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // C1, as UTF-8 encodes it
      // The second byte equals the code point here: C2 85 is U+0085. The extra step below skips
      // it.
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      safe += escape;
      ++i;
    } else {
      safe += static_cast<char>(c);
    }
  }
  return safe;
}

}  // namespace iophost
