// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it makes fsync act as a failing or a slow disk does:
// $IOPHOST_TEST_FAILING_FSYNC, a piece of a path: fsync of a file whose path holds it fails
// with EIO. $IOPHOST_TEST_FAILING_DIRECTORY_FSYNC set: fsync of every directory fails with EIO.
// $IOPHOST_TEST_SLOW_DIRECTORY_FSYNC, seconds: fsync of a directory takes that long.
// $IOPHOST_TEST_CRASHING_FSYNC, a piece of a path: fsync of such a file crashes, as a bug of
// iophost's own would, outside any node. $IOPHOST_TEST_CALLS, a file: a line is added to it
// for each directory opened for listing ("list PATH") and each change of the umask ("umask").
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

void note_call(const std::string& what) {
  const char* log = std::getenv("IOPHOST_TEST_CALLS");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = what + "\n";
  if (write(fd, line.data(), line.size()) < 0) {
    // The test then finds a listing missing, and says so.
  }
  close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DIR* opendir(const char* path) {
  using Open = DIR* (*)(const char*);
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "opendir"));
  note_call("list " + std::string(path));
  return next(path);
}

// What std::filesystem lists directories with.
extern "C" __attribute__((visibility("default"))) DIR* fdopendir(int fd) {
  using Open = DIR* (*)(int);
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fdopendir"));
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) note_call("list " + std::string(path, static_cast<size_t>(n)));
  return next(fd);
}

extern "C" __attribute__((visibility("default"))) mode_t umask(mode_t mask) {
  using Set = mode_t (*)(mode_t);
  static const Set next = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "umask"));
  note_call("umask");
  return next(mask);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  if (path_named_by(fd, "IOPHOST_TEST_CRASHING_FSYNC")) *nowhere = 1;
  if (path_named_by(fd, "IOPHOST_TEST_FAILING_FSYNC")) {
    errno = EIO;
    return -1;
  }
  struct stat st;
  const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (directory && std::getenv("IOPHOST_TEST_FAILING_DIRECTORY_FSYNC")) {
    errno = EIO;
    return -1;
  }
  const char* slow = std::getenv("IOPHOST_TEST_SLOW_DIRECTORY_FSYNC");
  if (directory && slow) usleep(static_cast<useconds_t>(std::atof(slow) * 1e6));
  return static_cast<int>(syscall(SYS_fsync, fd));
}
