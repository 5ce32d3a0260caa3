// SPDX-License-Identifier: Apache-2.0
// What a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) leaves: one line naming what crashed
// (the node, with the frame and OUT it rendered, the module being loaded, or iophost itself), no
// temporary file, and the
// signal's own end, so that a core dump and a farm's accounting still see it. The handler runs
// on a stack of its own, so that an overflowed stack is told too, and calls only
// async-signal-safe functions, on copies of the names kept where it may read them at any moment.
#ifndef IOPHOST_CRASH_REPORT_H
#define IOPHOST_CRASH_REPORT_H

#include <string>

#include "frame_renderer.h"

namespace iophost {

/// How many temporary files a crash removes at most.
constexpr int kCrashRemovableFiles = 64;

/// Installs the handler, and an alternate stack for the calling thread (each thread that may
/// crash needs one of its own: see SignalStack). Call it early in main, after
/// handle_interruptions().
void report_crashes();

/// While alive, a crash on this thread, or on one that runs the node's rows for it
/// (node_code_running()), is told as one of node `class_name` while rendering `what` (OUT, and
/// its frame). One at a time: the node renders one frame at a time; one made while another
/// is alive (the engine's, inside a command's) changes nothing.
class RenderingNow {
 public:
  RenderingNow(const std::string& class_name, const std::string& what);
  ~RenderingNow();
  RenderingNow(const RenderingNow&) = delete;
  RenderingNow& operator=(const RenderingNow&) = delete;

 private:
  NodeCodeRunning node_code_;
};

/// While alive, the module at `path` is being loaded, its initialisers running on this thread:
/// a crash is told as the module's, and an exception that escapes them (which would end the
/// process in std::terminate) as one line, "cannot load plug-in PATH: it threw TYPE while
/// loading: WHAT", then the run's summary and exit status 1.
class LoadingNow {
 public:
  explicit LoadingNow(const std::string& path);
  ~LoadingNow();
  LoadingNow(const LoadingNow&) = delete;
  LoadingNow& operator=(const LoadingNow&) = delete;

 private:
  void (*previous_terminate_)();
};

/// The copies of the temporary files' names that the handler removes; kept by
/// add_temporary_file() and remove_temporary_file().
void crash_may_remove(const std::string& path);
void crash_need_not_remove(const std::string& path);

}  // namespace iophost

#endif
