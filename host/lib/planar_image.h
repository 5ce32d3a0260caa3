// SPDX-License-Identifier: Apache-2.0
// An image in memory, one plane of floats per channel, served to operators as a source node.
#ifndef IOPHOST_PLANAR_IMAGE_H
#define IOPHOST_PLANAR_IMAGE_H

#include <cstdlib>
#include <memory>
#include <vector>

#include "DDImage/Iop.h"

namespace iophost {

class PlanarImage : public DD::Image::Iop {
 public:
  /// Planes for every channel of info.channels over the data window, reading as zeros. Memory
  /// is taken from the system only as rows are written, so an image that is never filled (a
  /// damaged file claiming a huge size) costs next to nothing.
  explicit PlanarImage(const DD::Image::IopInfo& info);

  const char* Class() const override { return "PlanarImage"; }
  void _validate(bool) override {}

  /// Row y of channel z, addressed by the column itself; null outside the image.
  float* row(DD::Image::Channel z, int y);
  const float* row(DD::Image::Channel z, int y) const;

  /// Points the row at this image's samples where the span lies inside the data window;
  /// elsewhere the row gets its own storage with zeros outside the image.
  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels,
              DD::Image::Row& out) override;

  /// Gives the memory of rows y .. t - 1 back to the system, whole pages of it, for samples that
  /// are not read again: those rows then read as zeros, or hold what they held.
  void release_rows(int y, int t);

  /// Gives plane from[i] the channel number to[i], for every channel of the image: `from`
  /// names each channel once, and so does `to`.
  void renumber(const std::vector<DD::Image::Channel>& from,
                const std::vector<DD::Image::Channel>& to);

  int width() const { return info_.r - info_.x; }
  int height() const { return info_.t - info_.y; }

 private:
  struct FreeSamples {
    void operator()(float* samples) const { std::free(samples); }
  };
  std::unique_ptr<float, FreeSamples> planes_[DD::Image::Chan_Last + 1];  // by channel number
};

}  // namespace iophost

#endif
