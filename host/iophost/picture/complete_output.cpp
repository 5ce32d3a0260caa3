// SPDX-License-Identifier: Apache-2.0
#include "picture/complete_output.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "picture/picture_reader.h"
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

}  // namespace

std::string why_incomplete(const std::string& out, const std::vector<OIIO::ImageSpec>& parts) {
  // Never opened unless a regular file: reading a FIFO waits for a writer that never comes.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return "it is not a regular file";
  StderrCapture quiet;  // what the libraries say of a damaged file is told as the reason
  OIIO::ImageSpec config;
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(out, &config);
  if (!in) {
    OIIO::geterror();
    return "it does not open as a picture";
  }
  int count = 0;
  for (; in->seek_subimage(count, 0); ++count) {
    if (static_cast<size_t>(count) >= parts.size()) continue;
    const OIIO::ImageSpec& have = in->spec();
    const OIIO::ImageSpec& want = parts[static_cast<size_t>(count)];
    const std::string part = parts.size() > 1 ? " in part " + std::to_string(count + 1) : "";
    if (window(have) != window(want)) {
      return "its data window" + part + " is " + window(have) + ", not " + window(want);
    }
    const std::vector<std::string>& names = have.channelnames;
    const bool all_known = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
      return std::find(want.channelnames.begin(), want.channelnames.end(), n) !=
             want.channelnames.end();
    });
    if (names.empty() || !all_known ||
        (have.nchannels == want.nchannels && names != want.channelnames)) {
      return "its channels" + part + " are not IN's";
    }
    if (!ends(*in, out, count)) return "it is cut short" + part;
  }
  in->geterror();  // the failed seek past the last part
  if (static_cast<size_t>(count) != parts.size()) {
    return "it holds " + std::to_string(count) + (count == 1 ? " part" : " parts") + ", not " +
           std::to_string(parts.size());
  }
  return "";
}

bool complete_already(const std::string& in, const std::string& out) {
  std::error_code ec;
  if (!std::filesystem::exists(out, ec)) return false;
  const std::string why = why_incomplete(out, PictureReader(in).parts());
  if (why.empty()) return true;
  say_line("iophost: " + out + " exists, but " + why + ": rendered again");
  return false;
}

}  // namespace iophost
