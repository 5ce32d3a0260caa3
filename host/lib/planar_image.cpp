#include "planar_image.h"

#include <algorithm>
#include <cstring>

using DD::Image::Chan_Black;
using DD::Image::Channel;
using DD::Image::ChannelSet;

namespace iophost {

PlanarImage::PlanarImage(const DD::Image::IopInfo& info) : Iop(nullptr), planes_(33) {
  info_ = info;
  out_channels_ = info.channels;
  const size_t samples = static_cast<size_t>(std::max(0, info.r - info.x)) *
                         static_cast<size_t>(std::max(0, info.t - info.y));
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    planes_[static_cast<size_t>(z)].assign(samples, 0.0f);
  }
}

float* PlanarImage::row(Channel z, int y) {
  if (z < 1 || z > 32 || y < info_.y || y >= info_.t) return nullptr;
  std::vector<float>& plane = planes_[static_cast<size_t>(z)];
  if (plane.empty()) return nullptr;
  return plane.data() + static_cast<size_t>(y - info_.y) * static_cast<size_t>(width()) - info_.x;
}

const float* PlanarImage::row(Channel z, int y) const {
  return const_cast<PlanarImage*>(this)->row(z, y);
}

void PlanarImage::engine(int y, int x, int r, const ChannelSet& channels, DD::Image::Row& out) {
  for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
    float* samples = row(z, y);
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
