// SPDX-License-Identifier: Apache-2.0
// What a progress bar shows as a run goes on: how much of it is done, never going back, and the
// time left, measured once the run is under way and smoothed.
#ifndef IOPHOST_PROGRESS_ESTIMATE_H
#define IOPHOST_PROGRESS_ESTIMATE_H

namespace iophost {

class ProgressEstimate {
 public:
  explicit ProgressEstimate(long frames) : frames_(frames) {}

  /// At `elapsed` seconds into the run: `finished` frames are in place or skipped, `skipped` of
  /// them skipped, and `share` (0 to 1) of a frame after them is rendered. Frames in flight are
  /// rendered ahead of those put in place, so the sum may step back; what is shown does not.
  void update(double elapsed, long finished, long skipped, double share);

  /// Of the whole run, 0 to 1.
  double fraction() const { return fraction_; }

  /// Whole seconds; -1 while not known (until a frame has been rendered after the first, whose
  /// time holds the run's start-up: reading the first frame, starting the pools) and once all
  /// are finished.
  long seconds_left() const;

 private:
  const long frames_;
  double fraction_ = 0;
  bool measuring_ = false;  // since the first rendered frame was finished
  double since_ = 0, rendered_then_ = 0;
  double left_ = -1, left_at_ = 0;  // the smoothed estimate, and when it was made
};

}  // namespace iophost

#endif
