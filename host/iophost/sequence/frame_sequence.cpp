// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_sequence.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "process/errors.h"

namespace iophost {

namespace {

// Finds frame patterns in a path's file name and turns them into a yes or no, a UsageError, or a
// finished path. find_patterns is the one reader of the syntax, and the test, the check and the
// substitution each call it afresh, so they agree on what a pattern is. Nothing is kept between
// calls. frame_path does not refuse two patterns or space padding: it replaces each pattern it
// finds, so a caller that wants those refused runs check_frame_pattern first.
const size_t kWidestPattern = 20;

struct Pattern {
  size_t at = std::string::npos, length = 0;
  size_t width = 0;
  bool pads_with_spaces = false;  // %Nd, N without a leading 0
};

size_t file_name_start(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Every run of '#', and every %d / %0Nd / %Nd of the file name, in order; "%%" is a '%' of the
// name, as printf reads it.
std::vector<Pattern> find_patterns(const std::string& path) {
  std::vector<Pattern> found;
  for (size_t i = file_name_start(path); i < path.size(); ++i) {
    if (path[i] == '#') {
      size_t end = path.find_first_not_of('#', i);
      if (end == std::string::npos) end = path.size();
      found.push_back(Pattern{i, end - i, end - i, false});
      // Left on the last '#', as the loop's own ++i steps past it. "a.####.exr" gives one pattern
      // at 2, with length and width 4.
      i = end - 1;
    } else if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') {
      ++i;
    } else if (path[i] == '%') {
      size_t j = i + 1;
      while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j]))) ++j;
      if (j < path.size() && path[j] == 'd') {
        const std::string digits = path.substr(i + 1, j - i - 1);
        // More than three digits are not parsed, so std::stoul cannot overflow on a long run. The
        // width becomes 21 instead, which check_frame_pattern refuses, even for "%0004d".
        const size_t width = digits.size() > 3 ? kWidestPattern + 1
                             : digits.empty()  ? 0
                                               : std::stoul(digits);
        found.push_back(Pattern{i, j + 1 - i, width, !digits.empty() && digits[0] != '0'});
        i = j;
      }
    }
  }
  return found;
}

}  // namespace

bool has_frame_pattern(const std::string& path) {
  return !find_patterns(path).empty();
}

void check_frame_pattern(const std::string& path, const std::string& role) {
  const std::vector<Pattern> found = find_patterns(path);
  if (found.size() > 1) {
    throw UsageError(role + " " + path +
                     " holds two frame patterns; a name holds one (#### or %04d)");
  }
  for (const Pattern& p : found) {
    const std::string text = path.substr(p.at, p.length);
    if (p.width > kWidestPattern) {
      throw UsageError(role + " " + path + ": " + text +
                       " is wider than a frame number (at most 20 characters)");
    }
    if (p.pads_with_spaces) {
      throw UsageError(role + " " + path + ": " + text + " pads frame numbers with spaces; %0" +
                       text.substr(1) + " pads them with zeros");
    }
  }
}

std::string frame_path(const std::string& pattern, long frame) {
  const std::vector<Pattern> found = find_patterns(pattern);
  const size_t name = file_name_start(pattern);
  std::string path = pattern.substr(0, name);
  size_t next = 0;
  for (size_t i = name; i < pattern.size(); ++i) {
    // `found` is in order of position, so one index moving forward is enough.
    if (next < found.size() && i == found[next].at) {
      const Pattern& p = found[next++];
      // '#' stands for one digit, so a minus sign comes on top of them; %0Nd counts it, as
      // printf does.
      const int width = static_cast<int>(p.width < kWidestPattern ? p.width : kWidestPattern);
      char number[64];
      if (pattern[p.at] == '#' && frame < 0) {
        std::snprintf(number, sizeof number, "-%0*ld", width, -frame);
      } else {
        std::snprintf(number, sizeof number, "%0*ld", width, frame);
      }
      path += number;
      i += p.length - 1;
    } else {
      path += pattern[i];
      if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') ++i;
    }
  }
  return path;
}

}  // namespace iophost
