/*
 * Turns the events of a run into a bar redrawn in place or into log lines. start_frame stores the
 * number and path that the later calls print, so it comes first for each frame; a frame then ends
 * as written or skipped, which raises the finished count before anything is shown.
 */
#include "frame_report.h"

#include <unistd.h>

#include <cstdio>

namespace iophost {

FrameReport::FrameReport(long frames, bool quiet)
    : frames_(frames), quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

FrameReport::~FrameReport() {
  // Ends the bar's line, so that whatever is printed next starts on its own.
  if (drawn_) std::fputs("\n", stderr);
}

void FrameReport::start_frame(long frame, const std::string& out) {
  frame_ = frame;
  out_ = out;
  if (drawing()) draw(0);
}

void FrameReport::rows_done(double share) {
  if (drawing()) draw(share);
}

void FrameReport::frame_written(double seconds) {
  ++finished_;
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  log(out_ + ", " + time);
}

void FrameReport::frame_skipped() {
  ++finished_;
  ++skipped_;
  log(out_ + " exists, skipped");
}

void FrameReport::log(const std::string& what) {
  if (quiet_) return;
  if (terminal_) {
    // The share is 0 because finished_ already includes this frame.
    draw(0);
    return;
  }
  std::fprintf(stderr, "iophost: frame %ld (%ld/%ld): %s\n", frame_, finished_, frames_,
               what.c_str());
  std::fflush(stderr);
}

// "rendering [#######        ]  12/48  0:21 left  out.0012.exr"
void FrameReport::draw(double share) {
  const double done = static_cast<double>(finished_) + share;
  // Skipped frames are left out of the pace, or they would make the time left look too short.
  const double rendered = done - static_cast<double>(skipped_);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const int width = 30;
  const int filled = static_cast<int>(done / static_cast<double>(frames_) * width + 0.5);
  std::string bar(static_cast<size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
  bar.resize(width, ' ');
  std::string left = "";
  if (rendered > 0.01 && finished_ < frames_) {
    // With 4 of 10 frames finished, 2 of them skipped, after 20 s: 10 s a frame for the 6 to go,
    // shown as "1:00 left".
    const long seconds =
        static_cast<long>(elapsed / rendered * (static_cast<double>(frames_) - done) + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "  %ld:%02ld left", seconds / 60, seconds % 60);
    left = text;
  }
  // The carriage return goes back over the old bar, and \033[K erases what a longer one left
  // behind.
  std::fprintf(stderr, "\rrendering [%s] %ld/%ld%s  %s\033[K", bar.c_str(), finished_, frames_,
               left.c_str(), out_.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace iophost
