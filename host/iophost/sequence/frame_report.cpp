// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_report.h"

#include <cstdio>

#include "process/console.h"

namespace iophost {

FrameReport::FrameReport(long frames, bool quiet)
    : frames_(frames), quiet_(quiet), terminal_(says_to_a_terminal()) {}

FrameReport::~FrameReport() {
  if (drawn_) say("\n");
}

void FrameReport::rendering(const std::string& out, double share) {
  if (!drawing()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  draw(share, out);
}

void FrameReport::written(long frame, const std::string& out, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  finished(frame, out, out + ", " + time);
}

void FrameReport::skipped(long frame, const std::string& out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++skipped_;
  }
  finished(frame, out, out + " exists, skipped");
}

void FrameReport::finished(long frame, const std::string& out, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  if (quiet_) return;
  if (terminal_) {
    draw(0, out);
    return;
  }
  say_line("iophost: frame " + std::to_string(frame) + " (" + std::to_string(finished_) + "/" +
           std::to_string(frames_) + "): " + what);
}

// "rendering [#######        ]  12/48  0:21 left  out.0012.exr"
void FrameReport::draw(double share, const std::string& out) {
  const double done = static_cast<double>(finished_) + share;
  const double rendered = done - static_cast<double>(skipped_);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const int width = 30;
  const int filled = static_cast<int>(done / static_cast<double>(frames_) * width + 0.5);
  std::string bar(static_cast<size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
  bar.resize(width, ' ');
  std::string left;
  if (rendered > 0.01 && finished_ < frames_) {
    const long seconds =
        static_cast<long>(elapsed / rendered * (static_cast<double>(frames_) - done) + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "  %ld:%02ld left", seconds / 60, seconds % 60);
    left = text;
  }
  say("\rrendering [" + bar + "] " + std::to_string(finished_) + "/" + std::to_string(frames_) +
      left + "  " + printable(out) + "\033[K");
  drawn_ = true;
}

}  // namespace iophost
