// SPDX-License-Identifier: Apache-2.0
#include "process/console.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "process/interruption.h"
#include "process/run_log.h"
#include "process/standard_streams.h"

namespace iophost {

StdoutToStderr::StdoutToStderr() {
  flush_standard_output();
  saved_ = dup(STDOUT_FILENO);
  if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutToStderr::~StdoutToStderr() {
  flush_standard_output();
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
}

namespace {

// Never destroyed: an interruption or an exit may still say its line while statics go.
std::recursive_mutex& console = *new std::recursive_mutex;

}  // namespace

namespace {

// Once set: how long a write may wait for standard error to take it (nanoseconds), and whether
// one waited that long in vain: a reader that stopped reading, from then on not waited for.
std::atomic<long long> write_budget{0};
std::atomic<bool> reader_stalled{false};

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes what standard error takes before the deadline, a pipe's atomic share at a time, each
// once poll() says it fits; false when the time is up.
bool write_until(int fd, const char* text, size_t size, long long deadline) {
  for (size_t at = 0; at < size;) {
    pollfd ready{fd, POLLOUT, 0};
    const long long left_ms = (deadline - now_ns()) / 1000000;
    if (left_ms <= 0 || poll(&ready, 1, static_cast<int>(left_ms)) <= 0) return false;
    const size_t part = std::min<size_t>(size - at, PIPE_BUF);
    const ssize_t n = write(fd, text + at, part);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::chrono::steady_clock::time_point a_moment_from_now() {
  // With the reader stalled, a thread holding a lock may be stuck writing for good.
  const auto now = std::chrono::steady_clock::now();
  return reader_stalled ? now : now + std::chrono::seconds(1);
}

std::unique_lock<std::recursive_mutex> hold_console() {
  return lock_for_a_moment(console, a_moment_from_now());
}

void say_only_for(double seconds) {
  write_budget = static_cast<long long>(seconds * 1e9);
}

void say(const std::string& text) {
  const auto lock = hold_console();
  std::fflush(stderr);  // what was printed before through stdio comes first
  const long long budget = write_budget.load();
  if (budget != 0) {
    if (!reader_stalled &&
        !write_until(original_stderr(), text.data(), text.size(), now_ns() + budget)) {
      reader_stalled = true;
    }
    return;
  }
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = write(original_stderr(), text.data() + at, text.size() - at);
    if (n <= 0) return;  // nowhere left to say it; the exit status still tells
    at += static_cast<size_t>(n);
  }
}

void say_line(const std::string& line) {
  say((logging_json() ? json_line_of(line) : printable(line)) + "\n");
}

bool says_to_a_terminal() {
  return isatty(original_stderr()) != 0;
}

}  // namespace iophost
