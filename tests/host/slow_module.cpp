// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose node passes its input through slowly, $IOPHOST_TEST_ROW_MS
// milliseconds a row (4 without it): a frame that is still rendering while others are
// written, flushed or fail.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "DDImage/Row.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

class SlowPassThrough : public DD::Image::PixelIop {
 public:
  explicit SlowPassThrough(DD::Image::Node* node) : PixelIop(node) {
    const char* ms = std::getenv("IOPHOST_TEST_ROW_MS");
    row_ms_ = ms ? std::atoi(ms) : 4;
  }
  const char* Class() const override { return "SlowPassThrough"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(row_ms_));
    pass_through(in, x, r, channels, out);
  }

 private:
  int row_ms_;
};

DD::Image::Iop* build(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new SlowPassThrough(node));
}

const DD::Image::Op::Description description("SlowPassThrough", "SlowPassThrough", build);

}  // namespace
