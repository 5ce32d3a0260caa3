// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose node passes its input through, but first waits until the next frame is
// under way: until a file whose path begins with $IOPHOST_TEST_NEXT_FRAME appears (the next
// frame's temporary OUT), at most $IOPHOST_TEST_WAIT_SECONDS. A run that reads the next frame
// only once this one is written fails with the node's error.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "DDImage/Row.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

bool exists_with_prefix(const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  const std::string dir = prefix.substr(0, slash), name = prefix.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* entry = readdir(d)) {
    if (std::string(entry->d_name).rfind(name, 0) == 0) found = true;
  }
  closedir(d);
  return found;
}

std::atomic<int> state{0};  // 0: waiting; 1: the next frame was seen; 2: it never came

void wait_for_the_next_frame() {
  const char* prefix = std::getenv("IOPHOST_TEST_NEXT_FRAME");
  const char* seconds = std::getenv("IOPHOST_TEST_WAIT_SECONDS");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 30);
  while (state.load() == 0) {
    if (!prefix || exists_with_prefix(prefix)) {
      state = 1;
    } else if (std::chrono::steady_clock::now() > deadline) {
      state = 2;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (state.load() == 2) throw std::runtime_error("the next frame was not under way");
}

class WaitsForTheNextFrame : public DD::Image::PixelIop {
 public:
  explicit WaitsForTheNextFrame(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "WaitsForTheNextFrame"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int y, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    (void)y;
    wait_for_the_next_frame();
    pass_through(in, x, r, channels, out);
  }
};

DD::Image::Iop* build(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new WaitsForTheNextFrame(node));
}

const DD::Image::Op::Description description("WaitsForTheNextFrame", "WaitsForTheNextFrame", build);

}  // namespace
