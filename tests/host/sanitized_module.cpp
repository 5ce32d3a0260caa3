// SPDX-License-Identifier: Apache-2.0
// A plug-in module built with AddressSanitizer, as a developer builds one to find a fault: its
// node writes one sample past a buffer of its own at row 5.
#include <vector>

#include "DDImage/PixelIop.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

class Overflows : public DD::Image::PixelIop {
 public:
  explicit Overflows(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "Overflows"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int y, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    if (y == 5) {
      std::vector<float> scratch(4);
      float* volatile past = scratch.data() + scratch.size();
      *past = 1.0f;
    }
    pass_through(in, x, r, channels, out);
  }
};

DD::Image::Iop* build(DD::Image::Node* node) {
  return new Overflows(node);
}

const DD::Image::Op::Description overflows("Overflows", "Overflows", build);

}  // namespace
