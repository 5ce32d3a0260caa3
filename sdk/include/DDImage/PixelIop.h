// SPDX-License-Identifier: Apache-2.0
// Operators whose output pixel depends only on the same pixel of the input.
#ifndef DDIMAGE_PIXELIOP_H
#define DDIMAGE_PIXELIOP_H

#include "Iop.h"

namespace DD {
namespace Image {

class DDImage_API PixelIop : public Iop {
 public:
  explicit PixelIop(Node* node);
  ~PixelIop() override;

  /// Makes columns x .. r - 1 of `channels` in `out` from the same span of `in`, the input's row
  /// holding every channel that in_channels() asked for.
  virtual void pixel_engine(const Row& in, int y, int x, int r, const ChannelSet& channels,
                            Row& out) = 0;

  /// Fetches the input row for the channels in_channels() names, then calls pixel_engine.
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override;
};

}  // namespace Image
}  // namespace DD

#endif
