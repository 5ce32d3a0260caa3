// The image libraries' own words: kept off the terminal while they work, and folded into
// iophost's single line when something fails.
#ifndef IOPHOST_LIBRARY_MESSAGES_H
#define IOPHOST_LIBRARY_MESSAGES_H

#include <string>

namespace iophost {

/// While alive, what anything writes to standard error is kept, not shown.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  /// Everything written so far.
  std::string text() const;

 private:
  int capture_ = -1, saved_ = -1;
};

/// `text` as one readable line: white space folded, a sentence said again dropped, and cut to
/// about 200 characters.
std::string one_line(const std::string& text);

/// Prints what a library said while it did not fail as one warning line about `where`.
void warn_if_said(const std::string& where, const std::string& said);

}  // namespace iophost

#endif
