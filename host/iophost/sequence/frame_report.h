// SPDX-License-Identifier: Apache-2.0
// What a run of frames shows of itself on standard error: on a terminal a progress bar with the
// frame count and the time left; otherwise, for logs and render farms, one line (or, in a JSON
// log, one event) per frame.
#ifndef IOPHOST_FRAME_REPORT_H
#define IOPHOST_FRAME_REPORT_H

#include <chrono>
#include <mutex>
#include <string>

#include "sequence/progress_estimate.h"

namespace iophost {

/// Safe to call from several threads; frames are reported in the order they are finished. The
/// run's summary, its last line, is the run log's.
class FrameReport {
 public:
  /// `frames` in all; `quiet` shows nothing; a `still`, one picture, shows no bar nor frame line
  /// but the one of an OUT skipped.
  FrameReport(long frames, bool quiet, bool still = false);
  ~FrameReport();
  FrameReport(const FrameReport&) = delete;
  FrameReport& operator=(const FrameReport&) = delete;

  /// Whether a bar is drawn, so that rows done are worth reporting.
  bool drawing() const { return terminal_ && !quiet_ && !still_; }
  /// Frame `frame` being rendered, `share` (0 to 1) of its rows done.
  void rendering(long frame, const std::string& out, double share);
  /// A frame's OUT renamed into place: from now on the run's summary counts it as written, and
  /// tells it if written() has not yet. Silent, for the moment of the rename.
  void in_place(long frame, const std::string& in, const std::string& out, double seconds);
  /// `seconds` from the start of the frame's read to its OUT in place.
  void written(long frame, const std::string& in, const std::string& out, double seconds);
  void skipped(long frame, const std::string& in, const std::string& out);
  /// A frame that failed with `error`, which the run's error line tells again in text;
  /// `in_place` when it failed after its OUT was put in place (its directory's flush).
  void failed(long frame, const std::string& in, const std::string& out, double seconds,
              const std::string& error, bool in_place = false);

 private:
  void finished(long frame, const std::string& out, const std::string& what);
  void draw(long frame, const std::string& out, double share, bool rendering);  // under mutex_

  std::mutex mutex_;
  const long frames_;
  long finished_ = 0, skipped_ = 0;  // under mutex_
  ProgressEstimate estimate_;        // under mutex_
  const bool quiet_, still_, terminal_;
  bool drawn_ = false;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace iophost

#endif
