// SPDX-License-Identifier: Apache-2.0
// A module built against a function that nothing defines, as one linked against a library
// the host does not have: the loader refuses it, naming the function. It exports VERSION, as a
// plug-in does, so that a search of the plug-in path tries to load it.
__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace studio {
void never_defined(int frame);
}

extern "C" __attribute__((visibility("default"))) void calls_it() {
  studio::never_defined(1);
}
