// Standard output while plug-in code runs, and the progress bar.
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

/// A one-line progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string title);
  ~ProgressBar();
  /// Whether anything is drawn at all.
  bool active() const { return terminal_; }
  void show(double fraction, const std::string& detail);

 private:
  std::string title_;
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace iophost

#endif
