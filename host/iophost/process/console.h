// SPDX-License-Identifier: Apache-2.0
// Standard output while plug-in code runs, and iophost's own lines on standard error.
#ifndef IOPHOST_CONSOLE_H
#define IOPHOST_CONSOLE_H

#include <string>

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

/// say() of one line: `line` made printable, and a line break; in a JSON log, its event.
void say_line(const std::string& line);

/// Whether that standard error is a terminal.
bool says_to_a_terminal();

}  // namespace iophost

#endif
