// SPDX-License-Identifier: Apache-2.0
#include "process/console.h"

#include <unistd.h>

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

std::unique_lock<std::recursive_mutex> hold_console() {
  return lock_for_a_moment(console);
}

void say(const std::string& text) {
  const auto lock = hold_console();
  std::fflush(stderr);  // what was printed before through stdio comes first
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
