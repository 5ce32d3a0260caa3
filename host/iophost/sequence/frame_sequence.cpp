#include "sequence/frame_sequence.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace iophost {

namespace {

struct Pattern {
  size_t at = std::string::npos, length = 0;
  int width = 0;
};

// Every run of '#', and every %d / %0Nd / %Nd, in order; "%%" is a '%' of the name, as printf
// reads it.
std::vector<Pattern> find_patterns(const std::string& path) {
  std::vector<Pattern> found;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '#') {
      size_t end = path.find_first_not_of('#', i);
      if (end == std::string::npos) end = path.size();
      found.push_back(Pattern{i, end - i, static_cast<int>(end - i)});
      i = end - 1;
    } else if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') {
      ++i;
    } else if (path[i] == '%') {
      size_t j = i + 1;
      while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j])) && j - i < 4) ++j;
      if (j < path.size() && path[j] == 'd') {
        found.push_back(
            Pattern{i, j + 1 - i, j > i + 1 ? std::stoi(path.substr(i + 1, j - i - 1)) : 0});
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

size_t frame_pattern_count(const std::string& path) {
  return find_patterns(path).size();
}

std::string frame_path(const std::string& pattern, long frame) {
  const std::vector<Pattern> found = find_patterns(pattern);
  std::string path;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (next < found.size() && i == found[next].at) {
      const Pattern& p = found[next++];
      // '#' stands for one digit, so a minus sign comes on top of them; %0Nd counts it, as
      // printf does.
      const int width = p.width > 32 ? 32 : p.width;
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
