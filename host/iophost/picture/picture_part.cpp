// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_part.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DDImage/HostChannels.h"
#include "picture/half_samples.h"
#include "process/library_messages.h"

namespace iophost {

LazyBytes::LazyBytes(size_t size) : size_(size) {
  if (size == 0) return;
  // calloc's large blocks are fresh zero pages, mapped in only when first written.
  bytes_.reset(static_cast<unsigned char*>(std::calloc(size, 1)));
  if (!bytes_) throw std::bad_alloc();
}

namespace {

const size_t kChunkBytes = 32u << 20;

}  // namespace

void bind_channels(PicturePart& part, bool afresh) {
  if (afresh) DD::Image::forgetChannels();
  std::vector<DD::Image::Channel> bound;
  for (const std::string& name : part.spec.channelnames) {
    const DD::Image::Channel z = DD::Image::getChannel(name.c_str());
    if (z == DD::Image::Chan_Black) {
      throw RunError("cannot read " + part.where + ": no channel left for '" + name + "'");
    }
    bound.push_back(z);
  }
  part.image->renumber(part.channels, bound);
  part.channels = bound;
}

std::vector<float*> planes_of(PicturePart& part) {
  std::vector<float*> planes;
  const DD::Image::IopInfo& info = part.image->info();
  for (DD::Image::Channel z : part.channels) planes.push_back(part.image->row(z, info.y) + info.x);
  return planes;
}

void for_each_chunk(const OIIO::ImageSpec& spec,
                    const std::function<void(int y, int rows, unsigned char* stored)>& chunk) {
  const int most = chunk_rows(spec);
  std::vector<unsigned char> stored(stored_bytes(spec, most));
  for (int y = spec.y; y < spec.y + spec.height; y += most) {
    chunk(y, std::min(most, spec.y + spec.height - y), stored.data());
  }
}

namespace {

// A contiguous copy of one channel's stored samples, kept per thread for reuse.
unsigned char* scratch(size_t bytes) {
  thread_local std::vector<unsigned char> buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

// Copies `count` samples of `size` bytes from every `from_step` bytes to every `to_step` bytes;
// the common sizes are copied with a size the compiler knows.
template <size_t kSize>
void copy_samples(const unsigned char* from, size_t from_step, unsigned char* to, size_t to_step,
                  size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_step, from + i * from_step, kSize);
}

void copy_samples(size_t size, const unsigned char* from, size_t from_step, unsigned char* to,
                  size_t to_step, size_t count) {
  switch (size) {
    case 1:
      return copy_samples<1>(from, from_step, to, to_step, count);
    case 2:
      return copy_samples<2>(from, from_step, to, to_step, count);
    case 4:
      return copy_samples<4>(from, from_step, to, to_step, count);
    case 8:
      return copy_samples<8>(from, from_step, to, to_step, count);
    default:
      for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_step, from + i * from_step, size);
  }
}

}  // namespace

void channel_to_floats(const unsigned char* line, size_t pixel, size_t offset, OIIO::TypeDesc from,
                       size_t width, float* floats) {
  const size_t size = from.size();
  if (from == OIIO::TypeFloat && pixel == size) {
    std::memcpy(floats, line, width * size);
    return;
  }
  if (from == OIIO::TypeHalf) return halves_to_floats(line + offset, pixel, width, floats);
  unsigned char* samples = scratch(width * size);
  copy_samples(size, line + offset, pixel, samples, size, width);
  OIIO::convert_pixel_values(from, samples, OIIO::TypeFloat, floats, static_cast<int>(width));
}

void samples_to_channel(const void* samples, OIIO::TypeDesc from, size_t width, OIIO::TypeDesc to,
                        unsigned char* line, size_t pixel, size_t offset) {
  if (from == OIIO::TypeFloat && to == OIIO::TypeHalf) {
    return floats_to_halves(static_cast<const float*>(samples), width, line + offset, pixel);
  }
  const size_t size = to.size();
  unsigned char* converted = scratch(width * size);
  OIIO::convert_pixel_values(from, samples, to, converted, static_cast<int>(width));
  copy_samples(size, converted, size, line + offset, pixel, width);
}

double part_bytes(const OIIO::ImageSpec& spec) {
  const double pixels = static_cast<double>(spec.width) * spec.height;
  double bytes = pixels * spec.nchannels * sizeof(float);
  for (int c = 0; c < spec.nchannels; ++c) {
    if (wider_than_float(spec.channelformat(c))) {
      bytes += pixels * static_cast<double>(spec.channelformat(c).size());
    }
  }
  return bytes + static_cast<double>(stored_bytes(spec, chunk_rows(spec)));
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

size_t block_rows(const OIIO::ImageSpec& spec) {
  if (spec.tile_height > 0) return static_cast<size_t>(spec.tile_height);
  const int strip = spec.get_int_attribute("tiff:RowsPerStrip", 0);
  if (strip > 0) return static_cast<size_t>(strip);
  const std::string compression = spec.get_string_attribute("compression");
  const std::string name = compression.substr(0, compression.find(':'));
  if (name == "zip" || name == "pxr24") return 16;
  if (name == "piz" || name == "b44" || name == "b44a" || name == "dwaa") return 32;
  if (name == "dwab") return 256;
  return 1;
}

int chunk_rows(const OIIO::ImageSpec& spec) {
  const size_t row_bytes =
      static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) * sizeof(float);
  size_t rows = std::max<size_t>(16, kChunkBytes / std::max<size_t>(1, row_bytes));
  // Whole blocks: a chunk that ends inside one makes a writer fall back to a scan line at a time.
  const size_t block = block_rows(spec);
  rows = std::max<size_t>(1, rows / block) * block;
  // Chunks of about one size: a short last one (56 of a 2K frame's 1080 scan lines after 1024)
  // would keep all but a few of the codec's threads waiting.
  const size_t height = static_cast<size_t>(std::max(1, spec.height));
  const size_t chunks = (height + rows - 1) / rows;
  const size_t even = (height + chunks - 1) / chunks;
  rows = std::min(rows, (even + block - 1) / block * block);
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(spec.height)));
}

size_t stored_bytes(const OIIO::ImageSpec& spec, int rows) {
  return static_cast<size_t>(spec.width) * spec.pixel_bytes(true) * static_cast<size_t>(rows);
}

OIIO::TypeDesc stored_type(const OIIO::ImageSpec& spec) {
  return spec.channelformats.empty() ? spec.format : OIIO::TypeUnknown;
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
