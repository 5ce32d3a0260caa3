// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it makes every fsync of a directory fail as a disk that fails does:
// the fault of an OUT renamed into place whose rename may not last.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
