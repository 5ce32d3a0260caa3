// SPDX-License-Identifier: Apache-2.0
// A pixel operator that only copies its input: what any node in the same host costs at least.
#ifndef SLATFALL_BENCH_PASSTHROUGH_OP_H
#define SLATFALL_BENCH_PASSTHROUGH_OP_H

#include <cstring>

#include "DDImage/PixelIop.h"

class PassthroughOp : public DD::Image::PixelIop {
 public:
  PassthroughOp() : PixelIop(nullptr) {}
  const char* Class() const override { return "Passthrough"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    if (x >= r) return;
    for (DD::Image::Channel z = channels.first(); z != DD::Image::Chan_Black;
         z = channels.next(z)) {
      std::memcpy(out.writable(z) + x, in[z] + x, static_cast<size_t>(r - x) * sizeof(float));
    }
  }
};

#endif
