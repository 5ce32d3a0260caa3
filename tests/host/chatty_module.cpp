// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose node talks on standard error, as nodes do: a line from _validate, a
// line from every tenth row through std::cerr on whichever render thread makes it, and, from
// row 0, a line through the C library's stderr written in two pieces, the second without its
// line break.
#include <cstdio>
#include <iostream>

#include "DDImage/PixelIop.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

class Chatty : public DD::Image::PixelIop {
 public:
  explicit Chatty(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "Chatty"; }
  void _validate(bool) override {
    std::cerr << "validated" << std::endl;
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int y, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    if (y % 10 == 0) std::cerr << "row " << y << " made\n";
    if (y == 0) {
      std::fprintf(stderr, "first ");
      std::fprintf(stderr, "row, no line break");
    }
    pass_through(in, x, r, channels, out);
  }
};

DD::Image::Iop* build(DD::Image::Node* node) {
  return new Chatty(node);
}

const DD::Image::Op::Description chatty("Chatty", "Chatty", build);

}  // namespace
