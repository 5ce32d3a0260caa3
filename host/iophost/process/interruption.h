// SPDX-License-Identifier: Apache-2.0
// What SIGINT, SIGTERM, SIGHUP and SIGQUIT do to a running iophost: remove the temporary file
// being written, say in one line what was interrupted, and exit with 128 + the signal number.
#ifndef IOPHOST_INTERRUPTION_H
#define IOPHOST_INTERRUPTION_H

#include <mutex>
#include <string>

namespace iophost {

/// Blocks the four signals in this thread and so in every thread started after it, and takes
/// them on a thread of its own. Call it first in main, before any other thread exists.
void handle_interruptions();

/// While alive, names what is being made in the line printed on interruption. When several
/// are alive (frames in flight), the one made first is named, and how many others there are.
class WorkInProgress {
 public:
  explicit WorkInProgress(const std::string& what);
  ~WorkInProgress();
  WorkInProgress(const WorkInProgress&) = delete;
  WorkInProgress& operator=(const WorkInProgress&) = delete;

 private:
  unsigned long long order_;
};

/// Temporary files to remove on interruption, or when a library calls exit() (the run then
/// fails with status 1). Adding or removing one under the lock of
/// hold_interruptions(), together with creating or renaming the file, leaves no moment at which
/// a signal could leave the file behind.
void add_temporary_file(const std::string& path);
void remove_temporary_file(const std::string& path);

/// While the returned lock is held, an interruption waits.
std::unique_lock<std::recursive_mutex> hold_interruptions();

/// Standard error as it was when iophost started, even while a library's messages are captured.
int original_stderr();

}  // namespace iophost

#endif
