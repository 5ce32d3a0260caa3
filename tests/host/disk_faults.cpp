// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it makes fsync act as a failing or a slow disk does:
// $IOPHOST_TEST_FAILING_FSYNC, a piece of a path: fsync of a file whose path holds it fails
// with EIO. $IOPHOST_TEST_SLOW_DIRECTORY_FSYNC, seconds: fsync of a directory takes that long.
// $IOPHOST_TEST_CRASHING_FSYNC, a piece of a path: fsync of such a file crashes, as a bug of
// iophost's own would, outside any node.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile int* nowhere = nullptr;

// Whether the file open as `fd` has a path that holds the text of variable `name`.
bool path_named_by(int fd, const char* name) {
  const char* piece = std::getenv(name);
  if (!piece) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strstr(path, piece) != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  if (path_named_by(fd, "IOPHOST_TEST_CRASHING_FSYNC")) *nowhere = 1;
  if (path_named_by(fd, "IOPHOST_TEST_FAILING_FSYNC")) {
    errno = EIO;
    return -1;
  }
  struct stat st;
  const char* slow = std::getenv("IOPHOST_TEST_SLOW_DIRECTORY_FSYNC");
  if (slow && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    usleep(static_cast<useconds_t>(std::atof(slow) * 1e6));
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
