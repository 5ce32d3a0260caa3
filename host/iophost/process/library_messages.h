// SPDX-License-Identifier: Apache-2.0
// The image libraries' own words: kept off the terminal while they work, and folded into
// iophost's single line when something fails.
#ifndef IOPHOST_LIBRARY_MESSAGES_H
#define IOPHOST_LIBRARY_MESSAGES_H

#include <string>

namespace iophost {

/// While alive, what anything writes to standard error is kept, not shown. Captures on several
/// threads at once share one capture of the process's standard error, which ends with the
/// last of them; iophost's own lines go to original_stderr() and are never captured.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  /// What was written since this capture began and no capture has taken yet, taken now: the
  /// libraries' words are not told apart by thread, so with several files at work at once a
  /// message goes with the first of them to ask, and is told once.
  std::string text() const;

 private:
  long long start_ = -1;  // where this capture's text begins; -1 when nothing is captured
};

/// A StderrCapture for a library call on `where`: the error that call throws folds in text();
/// when the block ends without an exception, what was said is one warning line about `where`.
class CaptureThenWarn : public StderrCapture {
 public:
  /// With `where` empty the words are taken and nothing is said.
  explicit CaptureThenWarn(std::string where);
  ~CaptureThenWarn();

 private:
  std::string where_;
  int exceptions_;  // in flight when the capture began
};

/// `text` as one readable line: white space folded, a sentence said again dropped, and cut to
/// about 200 characters.
std::string one_line(const std::string& text);

}  // namespace iophost

#endif
