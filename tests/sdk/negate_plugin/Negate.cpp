// SPDX-License-Identifier: Apache-2.0
// Negate: every sample of every channel, negated. The smallest node worth loading.
#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "DDImage/Row.h"

using namespace DD::Image;

// Flips the sign of each sample: validation copies the input's info, the pixel engine negates one
// row per call, and the static description registers the builder under the class name.
class Negate : public PixelIop {
 public:
  explicit Negate(Node* node) : PixelIop(node) {}
  const char* Class() const override { return d.name; }
  void _validate(bool) override {
    copy_info();
    // Channels left out of this set would pass through from the input unchanged.
    set_out_channels(Mask_All);
  }
  void pixel_engine(const Row& in, int, int x, int r, const ChannelSet& channels,
                    Row& out) override {
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      const float* from = in[z];
      float* to = out.writable(z);
      for (int c = x; c < r; ++c) to[c] = -from[c];
    }
  }
  static const Description d;
};

static Iop* build(Node* node) {
  return new NukeWrapper(new Negate(node));
}

const Op::Description Negate::d("Negate", "Negate", build);
