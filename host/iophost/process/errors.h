// SPDX-License-Identifier: Apache-2.0
// The kinds of failure iophost reports, each with its exit status.
#ifndef IOPHOST_ERRORS_H
#define IOPHOST_ERRORS_H

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace iophost {

/// The command line itself is wrong: exit status 2. `command`, when known, is the one whose
/// help says what it takes.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& what, std::string of_command = "")
      : std::runtime_error(what), command(std::move(of_command)) {}
  std::string command;
};

/// A module or node class can never work as it was built (an undefined symbol, a knob that
/// hides another): exit status 2, as for a command line that can never work.
struct UnusableModule : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A file, node, knob or value is at fault: exit status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Inside a catch block: the exception being handled, where it is an allocation that failed
/// told as a RunError about making `what` (OUT, and its frame).
inline std::exception_ptr failure_making(const std::string& what) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return std::make_exception_ptr(RunError("cannot make " + what + ": out of memory"));
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace iophost

#endif
