// SPDX-License-Identifier: Apache-2.0
#include "process/interruption.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "process/crash_report.h"
#include "process/printable.h"
#include "process/run_log.h"

namespace iophost {

namespace {

struct Registry {
  std::recursive_mutex guard;
  std::multimap<long, std::string> work_in_progress;  // under guard, by place in the run
  std::multiset<std::string> temporary_files;         // under guard
};
// Never destroyed: while exit() runs the static destructors, the interruption thread and the
// render threads still use it.
Registry& registry = *new Registry;
int stderr_copy = STDERR_FILENO;

sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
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
    default:
      return "SIGQUIT";
  }
}

// One of iophost's lines, over a progress bar or as a JSON event, by a thread that holds the
// registry's lock and must not wait for the console's.
void tell(const std::string& message) {
  const std::string line = logging_json()        ? json_line_of(message) + "\n"
                           : isatty(stderr_copy) ? "\r\033[K" + message + "\n"
                                                 : message + "\n";
  if (write(stderr_copy, line.data(), line.size()) < 0) {
    // Nowhere left to say it; the exit status still tells.
  }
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

[[noreturn]] void wait_for_interruption(sigset_t set) {
  int signal = SIGTERM;
  while (sigwait(&set, &signal) != 0) {
  }
  std::lock_guard<std::recursive_mutex> lock(
      registry.guard);  // the file is not half made or renamed
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  std::string line = "iophost: error: interrupted by " + std::string(signal_name(signal));
  line += while_making();
  const size_t works = works_in_progress();
  if (works > 1) line += " and " + std::to_string(works - 1) + " more";
  tell(line);
  log_summary("interrupted", 128 + signal);
  _exit(128 + signal);
}

// Only one thread ends the process through exit(); any other that calls it waits for that end.
std::atomic<pid_t> exiting_thread{0};

bool claim_exit() {
  pid_t none = 0;
  const pid_t me = gettid();
  return exiting_thread.compare_exchange_strong(none, me) || none == me;
}

}  // namespace

void handle_interruptions() {
  const int copy = dup(STDERR_FILENO);
  if (copy >= 0) stderr_copy = copy;
  const sigset_t set = interruptions();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
    throw std::runtime_error("cannot block the interruption signals");
  }
  std::thread(wait_for_interruption, set).detach();
}

WorkInProgress::WorkInProgress(const std::string& what, long place) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  entry_ = registry.work_in_progress.emplace(place, printable(what));
}

WorkInProgress::~WorkInProgress() {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  registry.work_in_progress.erase(entry_);
}

void exit_called() {
  if (!claim_exit()) {
    for (;;) pause();
  }
  // The lock may be held by a thread renaming a finished file: wait for it only a moment.
  std::unique_lock<std::recursive_mutex> lock(registry.guard, std::defer_lock);
  for (int tries = 0; tries < 100 && !lock.try_lock(); ++tries) usleep(1000);
  if (registry.temporary_files.empty() && registry.work_in_progress.empty()) return;
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  tell("iophost: error: a library ended the process" + while_making());
  log_summary("failed", 1);
  _exit(1);  // no static object is destroyed under the threads still rendering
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
