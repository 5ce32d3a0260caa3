// SPDX-License-Identifier: Apache-2.0
#include "picture/complete_output.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "picture/picture_reader.h"
#include "picture/recorded_command.h"
#include "process/console.h"
#include "process/library_messages.h"

namespace iophost {

namespace {

std::string window(const OIIO::ImageSpec& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) +
         "+" + std::to_string(s.y);
}

// The file's last bytes, where a format that can only be read from the start ends.
std::string last_bytes(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < static_cast<std::streamoff>(n)) return "";
  in.seekg(size - static_cast<std::streamoff>(n));
  std::string bytes(n, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  return in ? bytes : "";
}

// Whether the picture's end is there: the last row of tiles or scan line decodes (one chunk, for
// formats read at random); for PNG and JPEG, read only from the start, their closing marker.
bool ends(OIIO::ImageInput& in, const std::string& path, int part) {
  const std::string format = in.format_name();
  if (format == "png") return last_bytes(path, 8).substr(0, 4) == std::string("IEND", 4);
  if (format == "jpeg") return last_bytes(path, 2) == "\xff\xd9";
  const OIIO::ImageSpec& spec = in.spec();
  const int last = spec.y + spec.height - 1;
  std::vector<unsigned char> row;
  if (spec.tile_width > 0) {
    const int first = spec.y + (spec.height - 1) / spec.tile_height * spec.tile_height;
    row.resize(spec.tile_bytes(true) *
               static_cast<size_t>((spec.width + spec.tile_width - 1) / spec.tile_width));
    return in.read_tiles(part, 0, spec.x, spec.x + spec.width, first, last + 1, spec.z, spec.z + 1,
                         0, spec.nchannels, OIIO::TypeUnknown, row.data());
  }
  row.resize(spec.scanline_bytes(true));
  return in.read_scanlines(part, 0, last, last + 1, spec.z, 0, spec.nchannels, OIIO::TypeUnknown,
                           row.data());
}

// Whether OUT's format stores a data window's origin. Its writer's own word is no guide (the
// DPX writer claims to, and does not): these are the formats seen to read back what they were
// given; in the others a data window at 0,0 may be the same pixels.
bool origin_is_kept(const std::string& format) {
  return format == "openexr" || format == "tiff" || format == "png";
}

}  // namespace

std::vector<OIIO::ImageSpec> parts_as_written(const std::string& out,
                                              const std::vector<OIIO::ImageSpec>& parts) {
  std::vector<OIIO::ImageSpec> written = parts;
  const std::unique_ptr<OIIO::ImageOutput> writer = OIIO::ImageOutput::create(out);
  if (!writer) {
    OIIO::geterror();
    return written;
  }
  const std::string format = writer->format_name();
  for (OIIO::ImageSpec& spec : written) {
    // Writers that keep fewer channels than they are given, the first ones.
    int kept = spec.nchannels;
    if (format == "jpeg") kept = spec.nchannels >= 3 ? 3 : 1;
    if (format == "fits") kept = 1;
    spec.nchannels = std::min(spec.nchannels, kept);
    spec.channelnames.resize(static_cast<size_t>(spec.nchannels));
  }
  return written;
}

std::string why_incomplete(const std::string& out, const std::vector<OIIO::ImageSpec>& parts) {
  // Never opened unless a regular file: reading a FIFO waits for a writer that never comes.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return "it is not a regular file";
  const std::vector<OIIO::ImageSpec> wanted = parts_as_written(out, parts);
  StderrCapture quiet;  // what the libraries say of a damaged file is told as the reason
  OIIO::ImageSpec config;
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(out, &config);
  if (!in) {
    OIIO::geterror();
    return "it does not open as a picture";
  }
  // Only OpenEXR keeps channel names; other formats name channels by their place.
  const bool names_kept = std::string(in->format_name()) == "openexr";
  const bool origin_kept = origin_is_kept(in->format_name());
  int count = 0;
  for (; in->seek_subimage(count, 0); ++count) {
    if (static_cast<size_t>(count) >= wanted.size()) continue;
    const OIIO::ImageSpec& have = in->spec();
    const OIIO::ImageSpec& want = wanted[static_cast<size_t>(count)];
    const std::string part = wanted.size() > 1 ? " in part " + std::to_string(count + 1) : "";
    // A format that cannot store a data window's origin (JPEG, DPX) starts it at 0,0.
    OIIO::ImageSpec at_zero = want;
    at_zero.x = at_zero.y = 0;
    if (window(have) != window(want) && (origin_kept || window(have) != window(at_zero))) {
      return "its data window" + part + " is " + window(have) + ", not " + window(want);
    }
    if (have.nchannels != want.nchannels ||
        (names_kept && have.channelnames != want.channelnames)) {
      return "its channels" + part + " are not those a render writes (" +
             std::to_string(have.nchannels) + " of " + std::to_string(want.nchannels) + ")";
    }
    if (!ends(*in, out, count)) return "it is cut short" + part;
  }
  in->geterror();  // the failed seek past the last part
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
  const std::string why = why_incomplete(out, PictureReader(in).parts());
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
