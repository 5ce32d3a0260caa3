// Standard output while plug-in code runs.
#ifndef IOPHOST_CONSOLE_H
#define IOPHOST_CONSOLE_H

#include <string>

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

}  // namespace iophost

#endif
