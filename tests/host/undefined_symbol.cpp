// SPDX-License-Identifier: Apache-2.0
// A module built against a function that nothing defines, as one linked against a library
// the host does not have: the loader refuses it, naming the function.
namespace studio {
void never_defined(int frame);
}

extern "C" __attribute__((visibility("default"))) void calls_it() {
  studio::never_defined(1);
}
