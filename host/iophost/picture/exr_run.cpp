// SPDX-License-Identifier: Apache-2.0
#include "picture/exr_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sequence/frame_sequence.h"
#include "sequence/frames_on_disk.h"

namespace iophost {

namespace {

// The file a picture operand names, or a pattern's first frame on disk; empty when none is.
std::string first_file(const std::string& operand) {
  if (!has_frame_pattern(operand)) return operand;
  try {
    const std::vector<long> found = frames_on_disk(operand);
    return found.empty() ? "" : frame_path(operand, found.front());
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

bool is_exr_file(const std::string& path) {
  // Only a regular file is opened: a FIFO's open would wait for a writer that may never come.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  const ssize_t got = read(fd, magic, sizeof magic);
  close(fd);
  return got == 4 && std::memcmp(magic, "\x76\x2f\x31\x01", 4) == 0;
}

bool exr_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "exr" || extension == "sxr" || extension == "mxr";
}

bool exr_run(const std::string& in, const std::string& mask, const std::string& out) {
  if (!exr_extension(out) || !is_exr_file(first_file(in))) return false;
  return mask.empty() || is_exr_file(first_file(mask));
}

}  // namespace iophost
