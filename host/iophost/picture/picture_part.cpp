// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_part.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DDImage/HostChannels.h"
#include "process/library_messages.h"

namespace iophost {

// A size of zero allocates nothing and leaves the pointer null; a failed allocation throws.
LazyBytes::LazyBytes(size_t size) : size_(size) {
  if (size == 0) return;
  // calloc's large blocks are fresh zero pages, mapped in only when first written.
  bytes_.reset(static_cast<unsigned char*>(std::calloc(size, 1)));
  if (!bytes_) throw std::bad_alloc();
}

namespace {

// A target for one chunk's samples counted as floats, not a hard limit: chunk_rows() goes over it
// rather than split a block.
const size_t kChunkBytes = 32u << 20;

}  // namespace

// Every name is resolved before the part is touched, so a throw leaves its image and channel list
// as they were.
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
  // Needs the old list beside the new one, so part.channels is replaced only afterwards.
  part.image->renumber(part.channels, bound);
  part.channels = bound;
}

std::vector<float*> planes_of(PicturePart& part) {
  std::vector<float*> planes;
  const DD::Image::IopInfo& info = part.image->info();
  for (DD::Image::Channel z : part.channels) planes.push_back(part.image->row(z, info.y) + info.x);
  return planes;
}

// One buffer serves every call, so `chunk` must be done with `stored` before it returns. `y`
// counts from spec.y, and the last call may get fewer rows.
void for_each_chunk(const PictureSpec& spec,
                    const std::function<void(int y, int rows, unsigned char* stored)>& chunk) {
  const int most = chunk_rows(spec);
  std::vector<unsigned char> stored(stored_bytes(spec, most));
  for (int y = spec.y; y < spec.y + spec.height; y += most) {
    chunk(y, std::min(most, spec.y + spec.height - y), stored.data());
  }
}

// Estimates a part's memory: a float plane per channel, the stored samples again for types wider
// than float, and one chunk buffer. Doubles keep the pixel product from overflowing an int.
double part_bytes(const PictureSpec& spec) {
  const double pixels = static_cast<double>(spec.width) * spec.height;
  double bytes = pixels * spec.nchannels * sizeof(float);
  for (int c = 0; c < spec.nchannels; ++c) {
    if (wider_than_float(spec.channelformat(c))) {
      bytes += pixels * static_cast<double>(sample_bytes(spec.channelformat(c)));
    }
  }
  return bytes + static_cast<double>(stored_bytes(spec, chunk_rows(spec)));
}

// Turns a scan line counted down from the top into a row counted up: with full_y 0 and full_height
// 1080, 0 becomes 1079 and 1079 becomes 0.
long long host_row(const PictureSpec& spec, long long scanline) {
  return static_cast<long long>(spec.full_y) + spec.full_height - 1 - scanline;
}

// Tiles win over strips, and strips over the compression's name, which is cut at a colon:
// "dwaa:45" counts as "dwaa". Anything else counts as single scan lines.
size_t block_rows(const PictureSpec& spec) {
  if (spec.tile_height > 0) return static_cast<size_t>(spec.tile_height);
  if (spec.rows_per_strip > 0) return static_cast<size_t>(spec.rows_per_strip);
  const std::string name = spec.compression.substr(0, spec.compression.find(':'));
  if (name == "zip" || name == "pxr24") return 16;
  if (name == "piz" || name == "b44" || name == "b44a" || name == "dwaa") return 32;
  if (name == "dwab") return 256;
  return 1;
}

// For 2048x1080, four channels and zip, a row is 32768 bytes, so 1024 rows fit; two chunks are
// needed, 540 rows each, rounded up to 544 for blocks of 16. The calls then get 544 and 536 rows.
int chunk_rows(const PictureSpec& spec) {
  const size_t row_bytes =
      static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) * sizeof(float);
  size_t rows = std::max<size_t>(16, kChunkBytes / std::max<size_t>(1, row_bytes));
  // Whole blocks: a chunk that ends inside one makes a writer fall back to a scan line at a time.
  const size_t block = block_rows(spec);
  // A block taller than the budget is still taken whole: 100 rows with blocks of 256 become 256.
  rows = std::max<size_t>(1, rows / block) * block;
  // Chunks of about one size: a short last one (56 of a 2K frame's 1080 scan lines after 1024)
  // would keep all but a few of the codec's threads waiting.
  const size_t height = static_cast<size_t>(std::max(1, spec.height));
  const size_t chunks = (height + rows - 1) / rows;
  const size_t even = (height + chunks - 1) / chunks;
  rows = std::min(rows, (even + block - 1) / block * block);
  // A block can be taller than the picture, so the height caps the result.
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(spec.height)));
}

size_t stored_bytes(const PictureSpec& spec, int rows) {
  return static_cast<size_t>(spec.width) * spec.pixel_bytes() * static_cast<size_t>(rows);
}

// Offsets within one pixel, without padding: channels of 2, 2 and 4 bytes start at 0, 2 and 4.
std::vector<size_t> channel_offsets(const PictureSpec& spec) {
  std::vector<size_t> offsets;
  size_t at = 0;
  for (int c = 0; c < spec.nchannels; ++c) {
    offsets.push_back(at);
    at += sample_bytes(spec.channelformat(c));
  }
  return offsets;
}

// `part` counts from zero but is shown from one, and only past the first: index 1 reads "(part
// 2)".
void check_part(const std::string& path, const PictureSpec& spec, bool mipmapped, int part) {
  const std::string where =
      "cannot read " + path + (part > 0 ? " (part " + std::to_string(part + 1) + ")" : "");
  if (spec.deep) {
    throw RunError(where +
                   ": it is a deep image (several samples per pixel); flatten it first, "
                   "e.g. oiiotool IN --flatten -o FLAT.exr");
  }
  if (mipmapped) {
    throw RunError(where +
                   ": it is MIP-mapped; take its full-size level first, "
                   "e.g. oiiotool IN --unmip -o FLAT.exr");
  }
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) {
    throw RunError(where + ": it holds no pixels");
  }
  if (spec.depth > 1) throw RunError(where + ": volume images are not supported");
  if (spec.nchannels > DD::Image::Chan_Last) {
    throw RunError(where + ": it has " + std::to_string(spec.nchannels) +
                   " channels, more than the " + std::to_string(DD::Image::Chan_Last) +
                   " a node can hold");
  }
}

// Three channels named "R" and "" become "R", "channel1" and "channel2"; surplus names are
// dropped.
void complete_channel_layout(PictureSpec& spec) {
  const size_t channels = static_cast<size_t>(std::max(0, spec.nchannels));
  for (size_t c = 0; c < channels; ++c) {
    if (c >= spec.channelnames.size()) spec.channelnames.emplace_back();
    if (spec.channelnames[c].empty()) spec.channelnames[c] = "channel" + std::to_string(c);
  }
  spec.channelnames.resize(channels);
  // An empty list stays empty, as it means every channel is `format`; a short one is filled up so
  // that channelformat() stays within it.
  if (!spec.channelformats.empty()) spec.channelformats.resize(channels, spec.format);
}

// Returns the error for the caller to throw; an empty reason leaves out the colon.
RunError file_error(const std::string& what, const std::string& path, const std::string& reason) {
  const std::string line = one_line(reason);
  return RunError(what + " " + path + (line.empty() ? "" : ": " + line));
}

}  // namespace iophost
