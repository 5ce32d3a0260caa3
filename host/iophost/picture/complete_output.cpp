// SPDX-License-Identifier: Apache-2.0
#include "picture/complete_output.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include "picture/picture_libraries.h"
#include "picture/recorded_command.h"
#include "process/console.h"

namespace iophost {

namespace {

std::string window(const PictureSpec& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) +
         "+" + std::to_string(s.y);
}

// Whether OUT's format stores a data window's origin. Its writer's own word is no guide (the
// DPX writer claims to, and does not): these are the formats seen to read back what they were
// given; in the others a data window at 0,0 may be the same pixels.
bool origin_is_kept(const std::string& format) {
  return format == "openexr" || format == "tiff" || format == "png";
}

}  // namespace

std::vector<PictureSpec> parts_as_written(const std::string& out,
                                          const std::vector<PictureSpec>& parts) {
  std::vector<PictureSpec> written = parts;
  std::string format;
  try {
    format = output_format(out);
  } catch (const RunError&) {
    return written;
  }
  for (PictureSpec& spec : written) {
    // Writers that keep fewer channels than they are given, the first ones.
    int kept = spec.nchannels;
    if (format == "jpeg") kept = spec.nchannels >= 3 ? 3 : 1;
    if (format == "fits") kept = 1;
    spec.nchannels = std::min(spec.nchannels, kept);
    spec.channelnames.resize(static_cast<size_t>(spec.nchannels));
  }
  return written;
}

std::string why_incomplete(const std::string& out, const std::vector<PictureSpec>& parts) {
  // Never opened unless a regular file: reading a FIFO waits for a writer that never comes.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return "it is not a regular file";
  const std::vector<PictureSpec> wanted = parts_as_written(out, parts);
  std::unique_ptr<PictureReader> in;
  try {
    in = open_picture(out, true);
  } catch (const RunError&) {
    return "it does not open as a picture";
  }
  // Only OpenEXR keeps channel names; other formats name channels by their place.
  const bool names_kept = in->format() == "openexr";
  const bool origin_kept = origin_is_kept(in->format());
  const int count = static_cast<int>(in->parts().size());
  for (int part_index = 0; part_index < count; ++part_index) {
    if (static_cast<size_t>(part_index) >= wanted.size()) continue;
    const PictureSpec& have = in->parts()[static_cast<size_t>(part_index)];
    const PictureSpec& want = wanted[static_cast<size_t>(part_index)];
    const std::string part = wanted.size() > 1 ? " in part " + std::to_string(part_index + 1) : "";
    // A format that cannot store a data window's origin (JPEG, DPX) starts it at 0,0.
    PictureSpec at_zero = want;
    at_zero.x = at_zero.y = 0;
    if (window(have) != window(want) && (origin_kept || window(have) != window(at_zero))) {
      return "its data window" + part + " is " + window(have) + ", not " + window(want);
    }
    if (have.nchannels != want.nchannels ||
        (names_kept && have.channelnames != want.channelnames)) {
      return "its channels" + part + " are not those a render writes (" +
             std::to_string(have.nchannels) + " of " + std::to_string(want.nchannels) + ")";
    }
    if (!in->ends(part_index)) return "it is cut short" + part;
  }
  if (static_cast<size_t>(count) != wanted.size()) {
    return "it holds " + std::to_string(count) + (count == 1 ? " part" : " parts") + ", not " +
           std::to_string(wanted.size());
  }
  return "";
}

bool complete_already(const std::string& in, const std::string& out,
                      const std::string& command_line) {
  std::error_code ec;
  if (!std::filesystem::exists(out, ec)) return false;
  const std::string why = why_incomplete(out, open_picture(in)->parts());
  if (why.empty()) {
    // Once a run: a shot resubmitted with new settings keeps every frame already there.
    static std::atomic<bool> told{false};
    if (!command_line.empty() && made_by_another_command_line(out, command_line) &&
        !told.exchange(true)) {
      say_line("iophost: note: " + out + " is complete, and kept, but was made by another " +
               "command line; so may be other frames kept (without --skip-existing, a render " +
               "replaces them)");
    }
    return true;
  }
  say_line("iophost: " + out + " exists, but " + why + ": rendered again");
  return false;
}

}  // namespace iophost
