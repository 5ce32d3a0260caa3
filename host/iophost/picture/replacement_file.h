// SPDX-License-Identifier: Apache-2.0
// OUT as a careful Unix tool writes it: a temporary file beside it, renamed over it only when
// complete and on disk.
#ifndef IOPHOST_REPLACEMENT_FILE_H
#define IOPHOST_REPLACEMENT_FILE_H

#include <functional>
#include <string>

namespace iophost {

/// The temporary file is made exclusively under an unpredictable name in the directory of the
/// file that `path` names (the final target when `path` is a symlink, so the link is kept),
/// and removed by the destructor or an interruption unless committed. The replaced file keeps
/// its permission bits (and owner and group where this process may set them); a new one gets
/// 0666 less the umask. Throws RunError naming `path`.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int fd() const { return descriptor_.fd; }
  const std::string& temporary_path() const { return temporary_.path; }

  /// Flushes the file to disk and closes it, which commit() then need not do.
  void flush();
  /// Flushes the file (unless flushed), renames it over the target and flushes the directory.
  /// `renamed`, when set, is called in the same moment as the rename, as an interruption sees
  /// it: it must be quick and print nothing.
  void commit(const std::function<void()>& renamed = {});

 private:
  // Each resource is held by its own member as soon as it exists, so that a constructor that
  // throws half-way leaves nothing behind: the descriptor closes, then the file goes.
  struct Temporary {
    std::string path;  // empty once renamed
    ~Temporary();
  };
  struct Descriptor {
    int fd = -1;  // -1 once closed
    ~Descriptor();
  };
  std::string path_, target_;
  Temporary temporary_;
  Descriptor descriptor_;
};

/// The file `path` finally names, following symlinks (also one that points nowhere yet).
std::string final_target(const std::string& path);

}  // namespace iophost

#endif
