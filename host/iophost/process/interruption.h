// SPDX-License-Identifier: Apache-2.0
// What SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXCPU (a soft CPU-time limit's warning) do to a
// running iophost: remove the temporary file being written, say in one line what was
// interrupted, and die by the signal, so that a shell sees 128 + its number and stops a loop;
// and what exit() does while a file is being made. (A file-size limit's SIGXFSZ is ignored
// instead: the write fails, and that failure is told and cleaned up as any other.)
#ifndef IOPHOST_INTERRUPTION_H
#define IOPHOST_INTERRUPTION_H

#include <map>
#include <mutex>
#include <string>

namespace iophost {

/// Blocks the four signals in this thread and so in every thread started after it, and takes
/// them on a thread of its own; one that was ignored when iophost started (nohup) stays
/// ignored. Call it first in main, before any other thread exists.
void handle_interruptions();

/// While alive, names what is being made in the line printed on interruption. When several
/// are alive (frames in flight), the one first in the run (of the lowest `place`) is named, and
/// how many others there are; two alive at one place (two tasks of a frame) are one work.
class WorkInProgress {
 public:
  WorkInProgress(const std::string& what, long place);
  ~WorkInProgress();
  WorkInProgress(const WorkInProgress&) = delete;
  WorkInProgress& operator=(const WorkInProgress&) = delete;

 private:
  std::multimap<long, std::string>::iterator entry_;
};

/// Temporary files to remove on interruption, or when a library calls exit(). Adding or removing
/// one under the lock of hold_interruptions(), together with creating or renaming the file, leaves
/// no moment at which a signal could leave the file behind.
void add_temporary_file(const std::string& path);
void remove_temporary_file(const std::string& path);

/// From now on, exit() (a library's, error()'s, a return from main) first does this, before the
/// static objects made so far are destroyed: while a file is being made, it removes the
/// temporary files, says in one line that a library ended the process, summarises the run and
/// ends it with status 1, whatever status was given. Otherwise exit() goes on, for the first
/// thread that calls it; any other waits for the end that one brings. `threads` is how many
/// may call exit() at once. On a thread with an ExitGuard this comes before any exit handler
/// runs. Call it just before rendering starts.
void end_cleanly_on_exit(unsigned threads);

/// From now on an interruption is the end the user asked for: its line is "iophost: `words`
/// (SIGINT)" rather than an error. The process still ends by the signal.
void end_interruptions_with(const std::string& words);

/// While the returned lock is held, an interruption waits.
std::unique_lock<std::recursive_mutex> hold_interruptions();

/// Standard error as it was when iophost started, even while a library's messages are captured.
int original_stderr();

}  // namespace iophost

#endif
