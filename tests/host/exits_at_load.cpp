// SPDX-License-Identifier: Apache-2.0
// A shared library that is no plug-in, and ends the process as it loads: what a directory of
// other libraries on the plug-in path may hold.
#include <cstdlib>

namespace {

__attribute__((constructor)) void leave() {
  std::exit(0);
}

}  // namespace
