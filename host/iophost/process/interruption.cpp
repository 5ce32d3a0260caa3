// SPDX-License-Identifier: Apache-2.0
#include "process/interruption.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "exit_guard.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/errors.h"
#include "process/printable.h"
#include "process/run_log.h"

namespace iophost {

namespace {

struct Registry {
  std::recursive_mutex guard;
  std::multimap<long, std::string> work_in_progress;  // under guard, by place in the run
  std::multiset<std::string> temporary_files;         // under guard
  std::string ending_words;                           // under guard; empty: an error
};
// Never destroyed: while exit() runs the static destructors, the interruption thread and the
// render threads still use it.
Registry& registry = *new Registry;
int stderr_copy = STDERR_FILENO;

sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  // SIGXCPU: a soft CPU-time limit's warning, which the kernel sends before it kills.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) sigaddset(&set, s);
  return set;
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGXCPU:
      return "SIGXCPU";
    default:
      return "SIGQUIT";
  }
}

// One of iophost's lines, over a progress bar or as a JSON event, whole between the others.
void tell(const std::string& message) {
  say(logging_json()         ? json_line_of(message) + "\n"
      : says_to_a_terminal() ? "\r\033[K" + message + "\n"
                             : message + "\n");
}

// Under the guard: " while making" the work first in the run, or nothing.
std::string while_making() {
  if (registry.work_in_progress.empty()) return "";
  return " while making " + registry.work_in_progress.begin()->second;
}

// Under the guard.
size_t works_in_progress() {
  size_t places = 0;
  for (auto at = registry.work_in_progress.begin(); at != registry.work_in_progress.end();
       at = registry.work_in_progress.upper_bound(at->first)) {
    ++places;
  }
  return places;
}

// Ends the process by `signal` with its default action, as if iophost had not caught it.
[[noreturn]] void die_by(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default is to go on: end as the shell would tell it
}

[[noreturn]] void wait_for_interruption(sigset_t set) {
  int signal = SIGTERM;
  while (sigwait(&set, &signal) != 0) {
  }
  // Held by others only while a file is made, renamed or registered: no file is half made or
  // renamed, and, held to the end, none is made after the clean-up.
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  say_only_for(1.0);
  const auto log = hold_log();             // frames' events, then the console: their order
  const auto last_words = hold_console();  // nothing after the line and the summary
  std::string line = registry.ending_words.empty()
                         ? "iophost: error: interrupted by " + std::string(signal_name(signal))
                         : "iophost: " + registry.ending_words + " (" + signal_name(signal) + ")";
  line += while_making();
  const size_t works = works_in_progress();
  if (works > 1) line += " and " + std::to_string(works - 1) + " more";
  tell(line);
  log_summary("interrupted", 128 + signal);
  die_by(signal);
}

// Only one thread ends the process through exit(); any other that calls it waits for that end.
std::atomic<pid_t> exiting_thread{0};

bool claim_exit() {
  pid_t none = 0;
  const pid_t me = gettid();
  return exiting_thread.compare_exchange_strong(none, me) || none == me;
}

void on_exit() {
  if (!claim_exit()) {
    // glibc runs the handlers of threads that exit at once side by side, and frees a block of
    // handlers that they emptied though another thread still returns into it: two more copies
    // on top for each one a waiting thread takes keep the others in copies of this one too.
    for (int copy = 0; copy < 2; ++copy) {
      if (std::atexit(on_exit) != 0) break;
    }
    for (;;) pause();
  }
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  if (registry.temporary_files.empty() && registry.work_in_progress.empty()) return;
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  say_only_for(1.0);
  const auto log = hold_log();             // frames' events, then the console: their order
  const auto last_words = hold_console();  // nothing after the line and the summary
  tell("iophost: error: a library ended the process" + while_making());
  log_summary("failed", 1);
  _exit(1);  // no static object is destroyed under the threads still rendering
}

}  // namespace

void end_interruptions_with(const std::string& words) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  registry.ending_words = words;
}

void handle_interruptions() {
  const int copy = dup(STDERR_FILENO);
  if (copy >= 0) stderr_copy = copy;
  sigset_t set = interruptions();
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) {
    struct sigaction at_start;
    // A blocked signal is queued for sigwait() even while ignored: leave an ignored one be.
    if (sigaction(s, nullptr, &at_start) == 0 && at_start.sa_handler == SIG_IGN) sigdelset(&set, s);
  }
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
    throw std::runtime_error("cannot block the interruption signals");
  }
  try {
    std::thread(wait_for_interruption, set).detach();
  } catch (const std::system_error& e) {
    throw RunError(std::string("cannot start a thread to take signals: ") + e.what());
  }
}

WorkInProgress::WorkInProgress(const std::string& what, long place) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  entry_ = registry.work_in_progress.emplace(place, printable(what));
}

WorkInProgress::~WorkInProgress() {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  registry.work_in_progress.erase(entry_);
}

void end_cleanly_on_exit(unsigned threads) {
  static std::once_flag registered;
  std::call_once(registered, [threads] {
    // glibc lets threads that call exit() at once run its handlers side by side, each taking
    // the next: with one copy of this handler for each of them, every one takes a copy, and
    // none goes on to destroy what the others still use.
    for (unsigned i = 0; i < threads + 1; ++i) {
      if (std::atexit(on_exit) != 0) break;
    }
    // On iophost's own threads exit() comes here before any handler runs at all.
    set_exit_guard_handler(on_exit);
  });
}

void add_temporary_file(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  registry.temporary_files.insert(path);
  crash_may_remove(path);
}

void remove_temporary_file(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  const auto found = registry.temporary_files.find(path);
  if (found != registry.temporary_files.end()) registry.temporary_files.erase(found);
  crash_need_not_remove(path);
}

std::unique_lock<std::recursive_mutex> hold_interruptions() {
  return std::unique_lock<std::recursive_mutex>(registry.guard);
}

int original_stderr() {
  return stderr_copy;
}

}  // namespace iophost
