// SPDX-License-Identifier: Apache-2.0
#include "picture/written_edges.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/picture_part.h"

namespace iophost {

// The method is judged by the part before a colon, so "zip:4" counts as "zip". A method outside
// the names tested here counts as lossy, which rules out a byte comparison.
bool exr_writes_losslessly(const PictureSpec& spec) {
  const std::string method = spec.compression.substr(0, spec.compression.find(':'));
  if (method.empty() || method == "none" || method == "rle" || method == "zip" ||
      method == "zips" || method == "piz") {
    return true;
  }
  // PXR24 rounds 32-bit floats to 24 bits and keeps every other type exact.
  if (method != "pxr24") return false;
  // One Float channel among exact ones is enough to make the whole picture lossy.
  for (int c = 0; c < spec.nchannels; ++c) {
    if (spec.channelformat(c) == SampleType::Float) return false;
  }
  return true;
}

// Regions may overlap: a tiled picture's corners are kept in both a row block and a tile column.
// Height must be at least 1, since the block size becomes a divisor.
WrittenEdges::WrittenEdges(const PictureSpec& spec) : spec_(spec), pixel_(spec.pixel_bytes()) {
  const int x = spec.x, y = spec.y, w = spec.width, h = spec.height;
  // Capped at the height, so a picture shorter than one block gets a single region that ends at
  // its last row.
  const int block = static_cast<int>(std::min<size_t>(block_rows(spec), static_cast<size_t>(h)));
  add(x, x + w, y, y + block);
  // Rounds down to the start of the last block, which may be partial: with y 0, 100 rows and
  // blocks of 32, 99 / 32 * 32 gives 96, so rows 96 to 99 are kept.
  const int last_block = y + (h - 1) / block * block;
  if (last_block > y) add(x, x + w, last_block, y + h);
  if (spec.tile_width > 0) {
    const int tile = std::min(spec.tile_width, w);
    add(x, x + tile, y, y + h);
    const int last_tile = x + (w - 1) / tile * tile;
    if (last_tile > x) add(last_tile, x + w, y, y + h);
  }
}

WrittenEdges WrittenEdges::whole(const PictureSpec& spec) {
  WrittenEdges all(spec);
  all.regions_.clear();
  all.add(spec.x, spec.x + spec.width, spec.y, spec.y + spec.height);
  return all;
}

void WrittenEdges::add(int x0, int x1, int y0, int y1) {
  Region region{x0, x1, y0, y1, {}};
  region.bytes.resize(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * pixel_);
  regions_.push_back(std::move(region));
}

// Clips the rows to each region, so calls may come in any order and in chunks of any height. Rows
// never passed in stay zero from add().
void WrittenEdges::keep(int y, int rows, const unsigned char* stored) {
  const size_t width = static_cast<size_t>(spec_.width);
  for (Region& region : regions_) {
    const size_t span = static_cast<size_t>(region.x1 - region.x0) * pixel_;
    for (int sy = std::max(y, region.y0); sy < std::min(y + rows, region.y1); ++sy) {
      const unsigned char* from =
          stored +
          (static_cast<size_t>(sy - y) * width + static_cast<size_t>(region.x0 - spec_.x)) * pixel_;
      std::memcpy(region.bytes.data() + static_cast<size_t>(sy - region.y0) * span, from, span);
    }
  }
}

// Samples of a type wider than the bits the file stores (10- and 12-bit DPX and TIFF) come back
// quantised to that depth: such a sample matches within one step of it.
size_t WrittenEdges::first_difference(const std::vector<unsigned char>& back,
                                      const std::vector<unsigned char>& kept,
                                      const std::vector<size_t>& offsets) const {
  const int bits = spec_.bits_per_sample;
  // The buffers must be equally long, as differences() makes them. The result may fall on the
  // second byte of a sample, hence `start` below.
  size_t at = static_cast<size_t>(std::mismatch(back.begin(), back.end(), kept.begin()).first -
                                  back.begin());
  if (bits <= 0 || bits >= 16) return at;
  for (; at < back.size(); ++at) {
    const size_t pixel = at / pixel_, within = at % pixel_;
    // The last offset not beyond `within` names the channel: with offsets 0, 2, 4, byte 3 belongs
    // to channel 1.
    const size_t channel =
        static_cast<size_t>(std::upper_bound(offsets.begin(), offsets.end(), within) -
                            offsets.begin()) -
        1;
    const SampleType type = spec_.channelformat(static_cast<int>(channel));
    const size_t start = pixel * pixel_ + offsets[channel];
    const int wide = type == SampleType::UInt16 ? 16 : type == SampleType::UInt8 ? 8 : 0;
    if (wide == 0 || bits >= wide) {
      if (back[at] != kept[at]) return at;
      continue;
    }
    const auto value = [&](const std::vector<unsigned char>& bytes) {
      if (wide == 8) return static_cast<long>(bytes[start]);
      uint16_t v = 0;
      std::memcpy(&v, &bytes[start], sizeof v);
      return static_cast<long>(v);
    };
    const long most = (1L << wide) - 1, levels = (1L << bits) - 1;
    // One step of the file's depth in the wider type, rounded up: 10 bits in 16 give (65535 +
    // 1022) / 1023 = 65.
    const long step = (most + levels - 1) / levels;
    if (std::labs(value(back) - value(kept)) > step) return start;
    at = start + static_cast<size_t>(wide / 8) - 1;  // the sample's other byte is judged
  }
  return at;
}

std::string WrittenEdges::differences(const ReadRegion& read) const {
  const std::vector<size_t> offsets = channel_offsets(spec_);
  std::vector<unsigned char> back;
  for (const Region& region : regions_) {
    // Zeroed for each region, so samples a read leaves untouched cannot pass on the previous
    // region's bytes.
    back.assign(region.bytes.size(), 0);
    std::string error;
    if (!read(region.x0, region.x1, region.y0, region.y1, back.data(), error)) {
      return "its edges do not read back: " + error;
    }
    const size_t at = first_difference(back, region.bytes, offsets);
    if (at == back.size()) continue;
    // Pixels count along the region's own rows: in a region 36 wide starting at column 64, pixel
    // 40 is column 68 of its second row.
    const size_t pixel = at / pixel_, span = static_cast<size_t>(region.x1 - region.x0);
    const size_t channel =
        static_cast<size_t>(std::upper_bound(offsets.begin(), offsets.end(), at % pixel_) -
                            offsets.begin()) -
        1;
    return "column " + std::to_string(region.x0 + static_cast<int>(pixel % span)) + ", scan line " +
           std::to_string(region.y0 + static_cast<int>(pixel / span)) + ", channel " +
           spec_.channelnames[channel];
  }
  return "";
}

}  // namespace iophost
