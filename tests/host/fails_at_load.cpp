// SPDX-License-Identifier: Apache-2.0
// A plug-in module that exports no VERSION and whose initialiser does what
// $IOPHOST_TEST_AT_LOAD says: "throw" (as one that finds no licence server), "crash" (a null
// write), or anything else: register PassesThrough, a node that changes nothing.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "pass_through_rows.h"

namespace {

class PassesThrough : public DD::Image::PixelIop {
 public:
  explicit PassesThrough(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "PassesThrough"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    pass_through(in, x, r, channels, out);
  }
};

DD::Image::Iop* build(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new PassesThrough(node));
}

volatile int* nowhere = nullptr;

const DD::Image::Op::Description* registered() {
  const char* at_load = std::getenv("IOPHOST_TEST_AT_LOAD");
  if (at_load && std::strcmp(at_load, "throw") == 0) {
    throw std::runtime_error("no licence server answers");
  }
  if (at_load && std::strcmp(at_load, "crash") == 0) *nowhere = 1;
  static const DD::Image::Op::Description description("PassesThrough", "PassesThrough", build);
  return &description;
}

const DD::Image::Op::Description* const description = registered();

}  // namespace
