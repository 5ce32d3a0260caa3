// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it makes fsync act as a failing or a slow disk does:
// $IOPHOST_TEST_FAILING_FSYNC, a piece of a path: fsync of a file whose path holds it fails
// with EIO. $IOPHOST_TEST_SLOW_DIRECTORY_FSYNC, seconds: fsync of a directory takes that long.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  if (const char* failing = std::getenv("IOPHOST_TEST_FAILING_FSYNC")) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      if (std::strstr(path, failing)) {
        errno = EIO;
        return -1;
      }
    }
  }
  struct stat st;
  const char* slow = std::getenv("IOPHOST_TEST_SLOW_DIRECTORY_FSYNC");
  if (slow && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    usleep(static_cast<useconds_t>(std::atof(slow) * 1e6));
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
