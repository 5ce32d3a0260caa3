// SPDX-License-Identifier: Apache-2.0
// Standard output while plug-in code runs, and iophost's own lines on standard error.
#ifndef IOPHOST_CONSOLE_H
#define IOPHOST_CONSOLE_H

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "process/printable.h"

namespace iophost {

/// While alive, what anything prints to standard output goes to standard error, so that a
/// document iophost writes to standard output holds nothing else.
class StdoutToStderr {
 public:
  StdoutToStderr();
  ~StdoutToStderr();
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_;
};

/// Writes `text` to standard error as iophost started with, whole, even while a library's words
/// are being captured on another thread. Lines from several threads never interleave.
void say(const std::string& text);

/// `mutex` locked, or, after trying for a second, not: a thread stuck on a reader that stopped
/// reading (a stalled log collector) must not keep the others silent for ever. Polled rather
/// than a timed lock, which ThreadSanitizer does not follow.
/// A second from now; now, once a write under say_only_for() found the reader stalled.
std::chrono::steady_clock::time_point a_moment_from_now();

template <class Mutex>
std::unique_lock<Mutex> lock_for_a_moment(
    Mutex& mutex, std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() +
                                                                std::chrono::seconds(1)) {
  std::unique_lock<Mutex> lock(mutex, std::try_to_lock);
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return lock;
}

/// While the returned lock is held, no other thread says anything (for a second at most): the
/// last line of a run that ends now, and its summary after it, stay last. The holder may say().
std::unique_lock<std::recursive_mutex> hold_console();

/// From now on, each say() waits at most `seconds` for standard error to take what it writes,
/// and once one has waited in vain, none waits again, for a lock or a write: for the last words
/// of a run that ends now, which a stalled reader of standard error must not hold off.
void say_only_for(double seconds);

/// say() of one line: `line` made printable, and a line break; in a JSON log, its event.
void say_line(const std::string& line);

/// Whether that standard error is a terminal.
bool says_to_a_terminal();

}  // namespace iophost

#endif
