// SPDX-License-Identifier: Apache-2.0
// The progress bar's one line, fitted to the terminal's width.
#ifndef IOPHOST_PROGRESS_LINE_H
#define IOPHOST_PROGRESS_LINE_H

#include <string>

namespace iophost {

struct Progress {
  long done = 0, frames = 0;  // frames put in place (or skipped), of all
  double fraction = 0;        // of the run that the bar fills, 0 to 1
  long seconds_left = -1;     // -1: not known yet
  long frame = 0;             // the frame the line names, and its file
  std::string out;            // printable
  bool rendering = false;     // the frame is being rendered, else it was put in place
};

/// "[#####     ] 12/48  0:21 left  rendering frame 14: …/shots/out.0014.exr", never wider than
/// `columns` - 1 (the last column would make some terminals wrap). The bar's width follows the
/// terminal's alone, so that its fill moves only with the run: 30 columns at 100 and more,
/// fewer down to 10, none below 70; the file's name is shortened from the left to fit.
std::string progress_line(const Progress& p, int columns);

}  // namespace iophost

#endif
