/*
 * Ends the process tidily when an interruption signal arrives. The signals are blocked, and a
 * detached thread takes them with sigwait, so the cleanup is ordinary code that may lock and
 * allocate, unlike a signal handler. Other code records its current work and temporary file under
 * one mutex, and holding that mutex delays the ending. handle_interruptions has to run before
 * other threads start, because they inherit the blocked signals from it.
 */
#include "interruption.h"

#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace iophost {

namespace {

// Recursive, so a thread that keeps hold_interruptions' lock can still call the setters.
std::recursive_mutex guard;
std::string work_in_progress;  // under guard
std::string temporary_file;    // under guard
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

[[noreturn]] void wait_for_interruption(sigset_t set) {
  int signal = SIGTERM;
  while (sigwait(&set, &signal) != 0) {
  }
  std::lock_guard<std::recursive_mutex> lock(guard);  // the file is not half made or renamed
  if (!temporary_file.empty()) unlink(temporary_file.c_str());
  std::string line = isatty(stderr_copy) ? "\r\033[K" : "";  // over a progress bar
  line += "iophost: error: interrupted by " + std::string(signal_name(signal));
  if (!work_in_progress.empty()) line += " while making " + work_in_progress;
  line += "\n";
  if (write(stderr_copy, line.data(), line.size()) < 0) {
    // Nowhere left to say it; the exit status still tells.
  }
  // Skips destructors and exit handlers, since other threads are still running. SIGINT, 2, gives
  // status 130.
  _exit(128 + signal);
}

}  // namespace

void handle_interruptions() {
  // A copy of its own, so the last message gets out even while descriptor 2 is redirected.
  const int copy = dup(STDERR_FILENO);
  if (copy >= 0) stderr_copy = copy;
  const sigset_t set = interruptions();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
    throw std::runtime_error("cannot block the interruption signals");
  }
  std::thread(wait_for_interruption, set).detach();
}

void set_work_in_progress(const std::string& what) {
  std::lock_guard<std::recursive_mutex> lock(guard);
  work_in_progress = what;
}

void set_temporary_file(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(guard);
  temporary_file = path;
}

std::unique_lock<std::recursive_mutex> hold_interruptions() {
  return std::unique_lock<std::recursive_mutex>(guard);
}

int original_stderr() {
  return stderr_copy;
}

}  // namespace iophost
