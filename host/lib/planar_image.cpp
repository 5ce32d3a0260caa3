// SPDX-License-Identifier: Apache-2.0
#include "planar_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

using DD::Image::Chan_Black;
using DD::Image::Channel;
using DD::Image::ChannelSet;

namespace iophost {

PlanarImage::PlanarImage(const DD::Image::IopInfo& info) : Iop(nullptr) {
  info_ = info;
  out_channels_ = info.channels;
  // Each side is clamped before the cast, so an inverted window counts as zero samples instead of
  // wrapping to a huge size_t.
  const size_t samples = static_cast<size_t>(std::max(0, info.r - info.x)) *
                         static_cast<size_t>(std::max(0, info.t - info.y));
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    // With an empty window the planes stay null, so row() returns null and engine() writes zeros.
    if (samples == 0) continue;
    // calloc's large blocks are fresh zero pages, mapped in only when first written.
    planes_[z].reset(static_cast<float*>(std::calloc(samples, sizeof(float))));
    if (!planes_[z]) throw std::bad_alloc();
  }
}

void PlanarImage::renumber(const std::vector<Channel>& from, const std::vector<Channel>& to) {
  // Planes pass through a second table because the two lists may overlap: swapping channels 1 and
  // 2 in place would free one plane before it was moved.
  std::unique_ptr<float, FreeSamples> moved[DD::Image::Chan_Last + 1];
  ChannelSet channels;
  for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
    moved[to[i]] = std::move(planes_[from[i]]);
    channels += to[i];
  }
  // A plane that `from` did not name is freed here, when its slot is overwritten.
  for (int z = 0; z <= DD::Image::Chan_Last; ++z) planes_[z] = std::move(moved[z]);
  info_.channels = channels;
}

void PlanarImage::release_rows(int y, int t) {
  y = std::max(y, info_.y);
  t = std::min(t, info_.t);
  if (y >= t) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const size_t row_bytes = static_cast<size_t>(width()) * sizeof(float);
  for (int z = 1; z <= DD::Image::Chan_Last; ++z) {
    float* plane = planes_[z].get();
    if (!plane) continue;
    const auto first =
        reinterpret_cast<uintptr_t>(plane) + static_cast<size_t>(y - info_.y) * row_bytes;
    const uintptr_t end = first + static_cast<size_t>(t - y) * row_bytes;
    // Only pages wholly inside the rows: the ones at their ends hold other rows' samples.
    const uintptr_t from = (first + page - 1) / page * page, to = end / page * page;
    // With 4096-byte pages, bytes 5000 to 13000 give 8192 to 12288, one page. A span inside a
    // single page gives from > to, and the length would wrap without this test.
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }
}

float* PlanarImage::row(Channel z, int y) {
  if (z < 1 || z > DD::Image::Chan_Last || y < info_.y || y >= info_.t) return nullptr;
  float* plane = planes_[z].get();
  if (!plane) return nullptr;
  // Taking off info_.x lets callers index by absolute column: for columns 10 to 109, row 2 above
  // the bottom is plane + 200 - 10, so [10] is sample 200. Only columns x to r - 1 may be read.
  return plane + static_cast<size_t>(y - info_.y) * static_cast<size_t>(width()) - info_.x;
}

const float* PlanarImage::row(Channel z, int y) const {
  return const_cast<PlanarImage*>(this)->row(z, y);
}

void PlanarImage::engine(int y, int x, int r, const ChannelSet& channels, DD::Image::Row& out) {
  for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
    float* samples = row(z, y);
    // One column outside the window is enough to force the copy, since a shared pointer would let
    // the reader run past the row.
    if (samples && x >= info_.x && r <= info_.r) {
      out.set_external(z, samples);
      continue;
    }
    float* dst = out.writable(z);
    for (int c = x; c < r; ++c) {
      dst[c] = samples && c >= info_.x && c < info_.r ? samples[c] : 0.0f;
    }
  }
}

}  // namespace iophost
