#include "frame_sequence.h"

#include <cctype>
#include <cstdio>

namespace iophost {

namespace {

struct Pattern {
  size_t at = std::string::npos, length = 0;
  int width = 0;
};

// The first run of '#', or %d / %0Nd / %Nd.
Pattern find_pattern(const std::string& path) {
  Pattern p;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '#') {
      size_t end = path.find_first_not_of('#', i);
      if (end == std::string::npos) end = path.size();
      p.at = i;
      p.length = end - i;
      p.width = static_cast<int>(p.length);
      return p;
    }
    if (path[i] == '%') {
      size_t j = i + 1;
      while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j])) && j - i < 4) ++j;
      if (j < path.size() && path[j] == 'd') {
        p.at = i;
        p.length = j + 1 - i;
        p.width = j > i + 1 ? std::stoi(path.substr(i + 1, j - i - 1)) : 0;
        return p;
      }
    }
  }
  return p;
}

}  // namespace

bool has_frame_pattern(const std::string& path) {
  return find_pattern(path).at != std::string::npos;
}

std::string frame_path(const std::string& pattern, long frame) {
  const Pattern p = find_pattern(pattern);
  if (p.at == std::string::npos) return pattern;
  // '#' stands for one digit, so a minus sign comes on top of them; %0Nd counts it, as printf does.
  const int width = p.width > 32 ? 32 : p.width;
  char number[64];
  if (pattern[p.at] == '#' && frame < 0) {
    std::snprintf(number, sizeof number, "-%0*ld", width, -frame);
  } else {
    std::snprintf(number, sizeof number, "%0*ld", width, frame);
  }
  return pattern.substr(0, p.at) + number + pattern.substr(p.at + p.length);
}

}  // namespace iophost
