// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it holds the run's thread where a node's inputs are disconnected
// after its last row: the second time the mask input is set to none (the first disconnects),
// the thread sleeps $IOPHOST_TEST_SLOW_DISCONNECT seconds. Meanwhile the other stages of the
// frame go on, and may finish the frame.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "DDImage/Iop.h"

namespace {

std::atomic<int> masks_cleared{0};

}  // namespace

namespace DD {
namespace Image {

void Iop::set_input(int n, Iop* input) {
  using SetInput = void (*)(Iop*, int, Iop*);
  static const SetInput real =
      reinterpret_cast<SetInput>(dlsym(RTLD_NEXT, "_ZN2DD5Image3Iop9set_inputEiPS1_"));
  const char* seconds = std::getenv("IOPHOST_TEST_SLOW_DISCONNECT");
  if (seconds && n == 1 && !input && ++masks_cleared == 2) {
    sleep(static_cast<unsigned>(std::atoi(seconds)));
  }
  real(this, n, input);
}

}  // namespace Image
}  // namespace DD
