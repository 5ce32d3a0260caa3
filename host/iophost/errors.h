// The two kinds of failure iophost reports, each with its exit status.
#ifndef IOPHOST_ERRORS_H
#define IOPHOST_ERRORS_H

#include <stdexcept>
#include <string>

namespace iophost {

/// The command line itself is wrong: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A file, node, knob or value is at fault: exit status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace iophost

#endif
