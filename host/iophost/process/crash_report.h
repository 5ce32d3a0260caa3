// SPDX-License-Identifier: Apache-2.0
// What a node that crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) leaves: one line naming
// the node class, the frame and OUT, no temporary file, and the signal's own end, so that a core
// dump and a farm's accounting still see it. The handler calls only async-signal-safe functions,
// on copies of the names kept where it may read them at any moment.
#ifndef IOPHOST_CRASH_REPORT_H
#define IOPHOST_CRASH_REPORT_H

#include <string>

namespace iophost {

/// How many temporary files a crash removes at most.
constexpr int kCrashRemovableFiles = 64;

/// Installs the handler. Call it early in main, after handle_interruptions().
void report_crashes();

/// While alive, a crash is told as one of node `class_name` while rendering `what` (OUT, and its
/// frame). One at a time: the node renders one frame at a time.
class RenderingNow {
 public:
  RenderingNow(const std::string& class_name, const std::string& what);
  ~RenderingNow();
  RenderingNow(const RenderingNow&) = delete;
  RenderingNow& operator=(const RenderingNow&) = delete;
};

/// The copies of the temporary files' names that the handler removes; kept by
/// add_temporary_file() and remove_temporary_file().
void crash_may_remove(const std::string& path);
void crash_need_not_remove(const std::string& path);

}  // namespace iophost

#endif
