// SPDX-License-Identifier: Apache-2.0
// How many frames of a sequence iophost keeps moving at once.
#ifndef IOPHOST_FRAMES_IN_FLIGHT_H
#define IOPHOST_FRAMES_IN_FLIGHT_H

#include "picture/picture_description.h"

#include <vector>

namespace iophost {

/// The share of the memory this process may use that frames in flight may take.
constexpr double kFramesMemoryShare = 0.25;

/// Threads to a frame in flight: through the image library, and through OpenEXR's own library,
/// whose codec decodes and encodes each frame on every thread, so that fewer frames keep them
/// busy (three at 15 threads render 48 2K frames within 2 % of five's time, in 70 MB less a
/// frame).
constexpr unsigned kThreadsAFrame = 3, kThreadsAnExrFrame = 5;

/// `requested` frames when given (0: not given), else one on one thread, else one for every
/// `threads_a_frame` threads, at least two (so that one frame is read or written while another
/// renders) and at most 8; never more than `frames`, nor more than fit, at `frame_bytes` each,
/// in kFramesMemoryShare of `memory`; and at least one.
unsigned frames_in_flight(unsigned requested, unsigned threads, long frames, double frame_bytes,
                          double memory, unsigned threads_a_frame = kThreadsAFrame);

/// The memory that frames in flight may hold, taken by each frame once its headers are read
/// and given back once it is written. Frames take it in frame order, so that a later frame
/// never holds memory an earlier one waits for. Not safe for several threads by itself.
class FrameMemory {
 public:
  explicit FrameMemory(double limit) : limit_(limit) {}

  /// Takes `bytes` for frame `index` of the run (0, 1, ..) when every earlier frame has taken
  /// its share and they fit beside what is held, or nothing is held (a frame larger than the
  /// limit still renders, alone); otherwise takes nothing and says false.
  bool try_take(long index, double bytes);
  void give_back(double bytes) { held_ -= bytes; }
  double held() const { return held_; }

 private:
  double limit_, held_ = 0;
  long next_ = 0;
};

/// What one frame in flight holds: its planes of floats, the exact copies of channels wider
/// than float, and a chunk of stored scan lines, for every part; and, while a part renders,
/// the node's output beside it, planes of floats of the largest part.
double frame_bytes(const std::vector<PictureSpec>& parts);

}  // namespace iophost

#endif
