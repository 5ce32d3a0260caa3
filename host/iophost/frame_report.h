// What a run of frames shows of itself on standard error: on a terminal a progress bar with the
// frame count and the time left; otherwise, for logs and render farms, one line per frame.
#ifndef IOPHOST_FRAME_REPORT_H
#define IOPHOST_FRAME_REPORT_H

#include <chrono>
#include <string>

namespace iophost {

class FrameReport {
 public:
  /// `frames` in all; `quiet` shows nothing.
  FrameReport(long frames, bool quiet);
  ~FrameReport();
  FrameReport(const FrameReport&) = delete;
  FrameReport& operator=(const FrameReport&) = delete;

  /// Whether a bar is drawn, so that rows done are worth reporting.
  bool drawing() const { return terminal_ && !quiet_; }
  void start_frame(long frame, const std::string& out);
  /// The share of the current frame's rows done, 0 to 1.
  void rows_done(double share);
  void frame_written(double seconds);
  void frame_skipped();

 private:
  void draw(double share);
  void log(const std::string& what);

  long frames_, finished_ = 0, skipped_ = 0;
  bool quiet_, terminal_, drawn_ = false;
  long frame_ = 0;
  std::string out_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace iophost

#endif
