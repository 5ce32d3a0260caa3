// SPDX-License-Identifier: Apache-2.0
#include "sequence/frames_on_disk.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "process/errors.h"
#include "sequence/frame_sequence.h"

namespace iophost {

std::vector<long> frames_on_disk(const std::string& pattern) {
  const size_t slash = pattern.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  const std::string dir = prefix.empty() ? "." : prefix;
  std::vector<long> frames;
  std::error_code ec;
  for (auto entry = std::filesystem::directory_iterator(dir, ec);
       !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    // A name is a frame of the pattern when the pattern gives it back for the number found in
    // it; each place a number may start is tried, as the name may hold other digits.
    for (size_t start = 0; start < name.size(); ++start) {
      long frame = 0;
      const char* first = name.data() + start;
      if (std::from_chars(first, name.data() + name.size(), frame).ec != std::errc()) continue;
      if (frame_path(pattern, frame) == prefix + name) {
        frames.push_back(frame);
        break;
      }
    }
  }
  if (ec) throw RunError("cannot read the directory " + dir + ": " + ec.message());
  std::sort(frames.begin(), frames.end());
  return frames;
}

std::string frame_list_text(const std::vector<long>& frames) {
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    text += (text.empty() ? "" : ",") + std::to_string(frames[i]);
    if (j > i) text += "-" + std::to_string(frames[j]);
    i = j + 1;
  }
  return text;
}

std::string missing_frames(const std::vector<long>& frames) {
  std::vector<long> missing;
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    for (long f = frames[i] + 1; f < frames[i + 1] && missing.size() < 1000; ++f) {
      missing.push_back(f);
    }
  }
  return frame_list_text(missing);
}

}  // namespace iophost
