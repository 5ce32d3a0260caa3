// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it makes every fchmod fail as on a read-only file system: the fault
// of a replacement file that was made but cannot take OUT's permission bits.
#include <sys/stat.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int fchmod(int, mode_t) {
  errno = EROFS;
  return -1;
}
