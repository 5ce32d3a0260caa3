// SPDX-License-Identifier: Apache-2.0
#include "picture/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "picture/stale_temporaries.h"
#include "process/console.h"
#include "process/errors.h"
#include "process/interruption.h"

namespace iophost {

namespace {

// Replaces a file by way of a temporary one beside it, so that the target name holds either the
// old contents or the finished new ones. The constructor resolves symlinks, clears what ended runs
// left, makes the temporary file and gives it its mode and owner. The caller then writes to it,
// and commit() flushes it, renames it and flushes the directory, in that order. An empty temporary
// path marks the rename as done and leaves the destructor nothing to remove. Error texts end with
// errno, so each is built before another call can change it.
RunError write_error(const std::string& path, const std::string& what) {
  return RunError("cannot write " + path + ": " + what + ": " + std::strerror(errno));
}

// A rename is on disk only once its directory is. A file system that cannot flush a
// directory (EINVAL) keeps its renames by its own rules.
void flush_directory_of(const std::string& target, const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(target).parent_path();
  if (dir.empty()) dir = ".";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw write_error(path, "cannot open its directory to flush it to disk");
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  // close() may have changed errno, which write_error() is about to read.
  errno = error;
  if (!flushed) {
    throw write_error(path, "it is in place, but its directory cannot be flushed to disk");
  }
}

// The umask, read once, without setting it: other threads may be making files meanwhile.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      // The field is octal text: "0022" becomes 022.
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
  }
  const mode_t mask = umask(022);  // no /proc: the only other way to learn it
  umask(mask);
  return mask;
}

mode_t new_file_mode() {
  static const mode_t mask = creation_mask();
  // With a mask of 022 this gives 0644.
  return 0666 & ~mask;
}

}  // namespace

std::string final_target(const std::string& path) {
  std::filesystem::path target(path);
  // The limit turns a ring of links, such as a to b to a, into an error.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A name that does not exist is no symlink either, so a new file, or the missing end of a
    // dangling link, is returned from here.
    if (!std::filesystem::is_symlink(target, ec)) return target.string();
    const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
    if (ec) return target.string();
    // A relative link counts from the directory that holds it: out/a.exr pointing to ../b.exr
    // gives out/../b.exr.
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  throw RunError("cannot write " + path + ": too many levels of symbolic links");
}

ReplacementFile::ReplacementFile(const std::string& path)
    : path_(path), target_(final_target(path)) {
  const std::filesystem::path target(target_);
  // The temporary file must share the target's directory because rename() cannot cross file
  // systems. A bare file name has no parent, hence the ".".
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  struct stat existing;
  const bool replaces = stat(target_.c_str(), &existing) == 0;
  if (replaces && !S_ISREG(existing.st_mode)) {
    throw RunError("cannot write " + path + ": it is not a regular file");
  }

  const StaleRemoval stale = remove_stale_temporaries(dir.string(), target.filename().string());
  for (const std::string& file : stale.removed) {
    say_line("iophost: removed " + file + ", left by a run of " + path + " that is gone");
  }
  for (const std::string& file : stale.kept) {
    say_line("iophost: warning: cannot remove " + file + ", left by a run of " + path +
             " that is gone");
  }
  std::string name = temporary_template(dir.string(), target.filename().string());
  {
    auto hold = hold_interruptions();  // an interruption finds the file registered, or none
    const int fd = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never a planted name or symlink
    if (fd < 0) throw write_error(path, "cannot create a temporary file in " + dir.string());
    descriptor_.fd = fd;
    temporary_.path = name;
    add_temporary_file(name);
  }

  // mkostemp makes the file with mode 0600, so the mode has to be set for a new target too.
  const mode_t mode = replaces ? existing.st_mode & 07777 : new_file_mode();
  if (fchmod(descriptor_.fd, mode) != 0) throw write_error(path, "cannot set the permission bits");
  // EPERM is accepted: an unprivileged process may not give a file away, and the new one then
  // stays its own.
  if (replaces && fchown(descriptor_.fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
    throw write_error(path, "cannot keep the owner");
  }
}

ReplacementFile::~ReplacementFile() = default;

ReplacementFile::Descriptor::~Descriptor() {
  if (fd >= 0) close(fd);
}

ReplacementFile::Temporary::~Temporary() {
  if (path.empty()) return;
  auto hold = hold_interruptions();
  std::remove(path.c_str());
  remove_temporary_file(path);
}

void ReplacementFile::flush() {
  if (descriptor_.fd < 0) return;
  if (fsync(descriptor_.fd) != 0) throw write_error(path_, "cannot flush it to disk");
  const int fd = descriptor_.fd;
  // Cleared before close(), so that the destructor does not close the same number again when
  // close() fails.
  descriptor_.fd = -1;
  if (close(fd) != 0) throw write_error(path_, "cannot close it");
}

void ReplacementFile::commit(const std::function<void()>& renamed) {
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  flush();
  {
    auto hold = hold_interruptions();
    if (std::rename(temporary_.path.c_str(), target_.c_str()) != 0) {
      // The temporary path is still set here, so the destructor removes the file and the target
      // stays as it was.
      throw write_error(path_, "cannot rename " + temporary_.path + " over it");
    }
    remove_temporary_file(temporary_.path);
    temporary_.path.clear();
    if (renamed) renamed();
  }
  flush_directory_of(target_, path_);  // outside the hold: a slow disk must not hold off a signal
}

}  // namespace iophost
