// SPDX-License-Identifier: Apache-2.0
#include "process/interruption.h"

#include <unistd.h>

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
  std::map<unsigned long long, std::string> work_in_progress;  // under guard, by order begun
  unsigned long long works_begun = 0;                          // under guard
  std::multiset<std::string> temporary_files;                  // under guard
};
// Never destroyed: when two threads call exit() at once, one runs the static destructors while
// the other, in clean_up_at_exit(), still reads the registry.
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

[[noreturn]] void wait_for_interruption(sigset_t set) {
  int signal = SIGTERM;
  while (sigwait(&set, &signal) != 0) {
  }
  std::lock_guard<std::recursive_mutex> lock(
      registry.guard);  // the file is not half made or renamed
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  std::string line = "iophost: error: interrupted by " + std::string(signal_name(signal));
  if (!registry.work_in_progress.empty())
    line += " while making " + registry.work_in_progress.begin()->second;
  if (registry.work_in_progress.size() > 1) {
    line += " and " + std::to_string(registry.work_in_progress.size() - 1) + " more";
  }
  tell(line);
  log_summary("interrupted", 128 + signal);
  _exit(128 + signal);
}

// A library that ends the process with exit() (libjpeg's default error handler does) while a
// file is being made leaves no temporary file behind either, one line says so, and the run
// has failed, whatever status the library gave.
void clean_up_at_exit() {
  // The lock may be held by the thread that called exit(): wait for it only a moment.
  std::unique_lock<std::recursive_mutex> lock(registry.guard, std::defer_lock);
  for (int tries = 0; tries < 100 && !lock.try_lock(); ++tries) usleep(1000);
  if (registry.temporary_files.empty()) return;
  for (const std::string& file : registry.temporary_files) unlink(file.c_str());
  std::string line = "iophost: error: a library ended the process";
  if (!registry.work_in_progress.empty())
    line += " while making " + registry.work_in_progress.begin()->second;
  tell(line);
  _exit(1);  // before other threads meet the static objects being destroyed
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

WorkInProgress::WorkInProgress(const std::string& what) {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  order_ = registry.works_begun++;
  registry.work_in_progress[order_] = printable(what);
}

WorkInProgress::~WorkInProgress() {
  std::lock_guard<std::recursive_mutex> lock(registry.guard);
  registry.work_in_progress.erase(order_);
}

void add_temporary_file(const std::string& path) {
  // Registered after the libraries' static objects, so that it runs before they are destroyed.
  static const int registered = std::atexit(clean_up_at_exit);
  (void)registered;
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
