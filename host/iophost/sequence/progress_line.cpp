// SPDX-License-Identifier: Apache-2.0
#include "sequence/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace iophost {

namespace {

// Characters as a terminal counts them: UTF-8 continuation bytes take no column.
size_t columns_of(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The last `columns` characters of `text`, after "...", when it is wider.
std::string from_the_left(const std::string& text, size_t columns) {
  if (columns_of(text) <= columns) return text;
  if (columns <= 3) return "";
  size_t start = text.size(), kept = 0;
  // Steps back by bytes but counts those that begin a character, so the cut falls before a whole
  // UTF-8 character.
  while (start > 0 && kept < columns - 3) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++kept;
  }
  return "..." + text.substr(start);
}

}  // namespace

std::string progress_line(const Progress& p, int columns) {
  // Narrower terminals are treated as 20 columns, which keeps `room` at 19 or more and the
  // unsigned arithmetic below from wrapping.
  const size_t room = static_cast<size_t>(std::max(columns, 20) - 1);
  std::string count = std::to_string(p.done) + "/" + std::to_string(p.frames);
  if (p.seconds_left >= 0) {
    char left[48];
    std::snprintf(left, sizeof left, "  %ld:%02ld left", p.seconds_left / 60, p.seconds_left % 60);
    count += left;
  }
  const std::string label =
      std::string(p.rendering ? "rendering" : "wrote") + " frame " + std::to_string(p.frame) + ": ";
  // At 80 columns `room` is 79 and the bar 20 wide.
  const size_t bar = room < 69 ? 0 : std::min<size_t>(room - 59, 30);
  std::string line;
  if (bar > 0) {
    const double fraction = std::min(1.0, std::max(0.0, p.fraction));
    // Rounds to the nearest cell: 0.26 of a 10-column bar fills 3. The clamp above keeps `filled`
    // within `bar`, so `bar - filled` cannot wrap.
    const size_t filled = static_cast<size_t>(fraction * static_cast<double>(bar) + 0.5);
    line = "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] ";
  }
  line += count + "  " + label;
  // When count and label alone fill the line, the file name is dropped and the line itself is cut.
  if (columns_of(line) >= room) return from_the_left(line, room);
  return line + from_the_left(p.out, room - columns_of(line));
}

}  // namespace iophost
