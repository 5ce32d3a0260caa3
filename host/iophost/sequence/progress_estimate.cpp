// SPDX-License-Identifier: Apache-2.0
#include "sequence/progress_estimate.h"

#include <algorithm>
#include <cmath>

namespace iophost {

namespace {

// Each new estimate weighs in as much as a second of the ones before it.
const double kSmoothingSeconds = 1.0;

}  // namespace

void ProgressEstimate::update(double elapsed, long finished, long skipped, double share) {
  const double frames = static_cast<double>(std::max(1L, frames_));
  const double done = std::min(frames, static_cast<double>(finished) + share);
  fraction_ = std::max(fraction_, done / frames);
  if (finished >= frames_) {
    left_ = -1;  // nothing left to tell
    return;
  }
  // Skipped frames count as done but not as rendered, so they do not make the measured pace look
  // faster.
  const double rendered = done - static_cast<double>(skipped);
  if (!measuring_) {
    if (finished - skipped < 1) return;
    measuring_ = true;
    since_ = elapsed;
    rendered_then_ = rendered;
    return;
  }
  const double progress = rendered - rendered_then_;
  if (progress < 1 || elapsed <= since_) return;
  // Of 10 frames with 4 done, 2 of them rendered in the 6 seconds measured, the other 6 need 6 * 6
  // / 2 = 18 seconds.
  const double estimate = (frames - done) * (elapsed - since_) / progress;
  if (left_ < 0) {
    left_ = estimate;
  } else {
    // The old estimate is counted down by the time passed, then drawn towards the new one: after 1
    // second the new one weighs 1 - 1/e, about 0.63.
    const double carried = std::max(0.0, left_ - (elapsed - left_at_));
    const double weight = 1 - std::exp(-(elapsed - left_at_) / kSmoothingSeconds);
    left_ = carried + weight * (estimate - carried);
  }
  left_at_ = elapsed;
}

long ProgressEstimate::seconds_left() const {
  return left_ < 0 ? -1 : static_cast<long>(left_ + 0.5);
}

}  // namespace iophost
