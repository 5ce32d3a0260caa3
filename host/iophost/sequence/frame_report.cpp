// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_report.h"

#include <sys/ioctl.h>

#include <cstdio>

#include "process/console.h"
#include "process/interruption.h"
#include "process/run_log.h"
#include "sequence/progress_line.h"

namespace iophost {

// Turns per-frame events into log records and console output. Written and skipped frames are
// logged first, then pass through finished(), which counts them and either redraws the progress
// bar or says one line. Rendering updates go straight to draw(). The counters and the estimate are
// shared between threads, so both paths hold mutex_ when they reach draw().
FrameReport::FrameReport(long frames, bool quiet, bool still)
    : frames_(frames),
      estimate_(frames),
      quiet_(quiet),
      still_(still),
      terminal_(says_to_a_terminal() && !logging_json()) {}

FrameReport::~FrameReport() {
  // The bar is drawn without a newline, so one is added here to keep later output off its line.
  if (drawn_) say("\n");
}

void FrameReport::rendering(long frame, const std::string& out, double share) {
  if (!drawing()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  draw(frame, out, share, true);
}

void FrameReport::in_place(long frame, const std::string& in, const std::string& out,
                           double seconds) {
  log_in_place(frame, in, out, seconds);
}

void FrameReport::written(long frame, const std::string& in, const std::string& out,
                          double seconds) {
  log_frame(frame, in, out, FrameStatus::written, seconds);
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  finished(frame, out, out + ", " + time + " from read to in place");
}

void FrameReport::skipped(long frame, const std::string& in, const std::string& out) {
  log_frame(frame, in, out, FrameStatus::skipped, 0);
  {
    // The lock must end with this block, because finished() locks the same non-recursive mutex.
    // Counting the skip first lets the redraw in finished() include it.
    std::lock_guard<std::mutex> lock(mutex_);
    ++skipped_;
  }
  // finished() says nothing for a still, so its skip is told here.
  if (still_ && !quiet_ && !logging_json()) say_line("iophost: " + out + " exists, skipped");
  finished(frame, out, out + " exists, skipped");
}

void FrameReport::failed(long frame, const std::string& in, const std::string& out, double seconds,
                         const std::string& error, bool in_place) {
  // finished() is not called, so a failed frame leaves the count and the bar as they were.
  log_frame(frame, in, out, in_place ? FrameStatus::failed_in_place : FrameStatus::failed, seconds,
            error);
}

void FrameReport::finished(long frame, const std::string& out, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted even when nothing is shown. With 10 frames, the third to finish reads "(3/10)",
  // whatever its frame number.
  ++finished_;
  if (quiet_ || still_ || logging_json()) return;
  if (terminal_) {
    draw(frame, out, 0, false);
    return;
  }
  say_line("iophost: frame " + std::to_string(frame) + " (" + std::to_string(finished_) + "/" +
           std::to_string(frames_) + "): " + what);
}

void FrameReport::draw(long frame, const std::string& out, double share, bool rendering) {
  Progress p;
  p.done = finished_;
  p.frames = frames_;
  p.frame = frame;
  p.out = printable(out);
  p.rendering = rendering;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  estimate_.update(elapsed, finished_, skipped_, rendering ? share : 0);
  p.fraction = estimate_.fraction();
  p.seconds_left = estimate_.seconds_left();
  // The width is asked each time, so that the line follows a terminal that is resized.
  winsize size{};
  // Falls back to 80 columns when the query fails or reports a width of zero.
  const int columns =
      ioctl(original_stderr(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  // The carriage return overwrites the previous bar, and the escape sequence erases what a longer
  // one left behind.
  say("\r" + progress_line(p, columns) + "\033[K");
  drawn_ = true;
}

}  // namespace iophost
