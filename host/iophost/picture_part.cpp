/*
 * Helpers for moving a picture between its file and the host's image: they number its channels,
 * turn scan lines into host rows, and size and read chunks of rows. A chunk is read in the file's
 * own sample formats, so stored_bytes() gives the buffer it needs and channel_offsets() says where
 * each channel lies inside a pixel.
 */
#include "picture_part.h"

#include <algorithm>

#include "DDImage/HostChannels.h"
#include "library_messages.h"

namespace iophost {

namespace {

const size_t kChunkBytes = 32u << 20;

}  // namespace

void bind_channels(PicturePart& part) {
  DD::Image::forgetChannels();
  std::vector<DD::Image::Channel> bound;
  for (const std::string& name : part.spec.channelnames) {
    const DD::Image::Channel z = DD::Image::getChannel(name.c_str());
    if (z == DD::Image::Chan_Black) {
      throw RunError("cannot read " + part.where + ": no channel left for '" + name + "'");
    }
    bound.push_back(z);
  }
  // Needs the old numbers beside the new, so part.channels is replaced only afterwards; a throw in
  // the loop above leaves both as they were.
  part.image->renumber(part.channels, bound);
  part.channels = bound;
}

bool wider_than_float(OIIO::TypeDesc type) {
  switch (type.basetype) {
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32:
    case OIIO::TypeDesc::UINT64:
    case OIIO::TypeDesc::INT64:
    case OIIO::TypeDesc::DOUBLE:
      return true;
    default:
      return false;
  }
}

long long host_row(const OIIO::ImageSpec& spec, long long scanline) {
  return static_cast<long long>(spec.full_y) + spec.full_height - 1 - scanline;
}

// For 1920 pixels of 4 channels a row takes 30720 bytes as float, so 1092 rows fit; tiles 64 high
// round that down to 1088, and a height of 1080 caps it there.
int chunk_rows(const OIIO::ImageSpec& spec) {
  const size_t row_bytes =
      static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) * sizeof(float);
  size_t rows = std::max<size_t>(16, kChunkBytes / std::max<size_t>(1, row_bytes));
  if (spec.tile_height > 0) {
    const size_t tile = static_cast<size_t>(spec.tile_height);
    rows = std::max<size_t>(1, rows / tile) * tile;
  }
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(spec.height)));
}

size_t stored_bytes(const OIIO::ImageSpec& spec, int rows) {
  return static_cast<size_t>(spec.width) * spec.pixel_bytes(true) * static_cast<size_t>(rows);
}

bool read_stored_rows(OIIO::ImageInput& in, int part, const OIIO::ImageSpec& spec, int y, int rows,
                      void* stored) {
  if (spec.tile_width > 0) {
    return in.read_tiles(part, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1, 0,
                         spec.nchannels, OIIO::TypeUnknown, stored);
  }
  return in.read_scanlines(part, 0, y, y + rows, spec.z, 0, spec.nchannels, OIIO::TypeUnknown,
                           stored);
}

// Channels may differ in format: three halves and a float start at 0, 2, 4 and 6.
std::vector<size_t> channel_offsets(const OIIO::ImageSpec& spec) {
  std::vector<size_t> offsets;
  size_t at = 0;
  for (int c = 0; c < spec.nchannels; ++c) {
    offsets.push_back(at);
    at += spec.channelformat(c).size();
  }
  return offsets;
}

RunError file_error(const std::string& what, const std::string& path, const std::string& reason) {
  const std::string line = one_line(reason);
  return RunError(what + " " + path + (line.empty() ? "" : ": " + line));
}

}  // namespace iophost
