// SPDX-License-Identifier: Apache-2.0
#include "sequence/frames_in_flight.h"

#include <algorithm>
#include <string>

#include "picture/picture_part.h"

namespace iophost {

// Turns thread count and memory into a number of concurrent frames, admits frames to memory in
// order, and estimates the bytes that both steps work with.
unsigned frames_in_flight(unsigned requested, unsigned threads, long frames, double frame_bytes,
                          double memory, unsigned threads_a_frame) {
  // One thread is a bound on the cores the run takes: its frames follow one another.
  double n = requested > 0  ? requested
             : threads == 1 ? 1
                            : std::min(8u, std::max(2u, threads / std::max(1u, threads_a_frame)));
  n = std::min(n, static_cast<double>(std::max(1L, frames)));
  // Stays fractional until the return truncates it: a budget of 5 GB at 2 GB a frame gives 2.5, so
  // 2 frames.
  if (frame_bytes > 0 && memory > 0) n = std::min(n, kFramesMemoryShare * memory / frame_bytes);
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

bool FrameMemory::try_take(long index, double bytes) {
  // A refusal leaves next_ alone, so the same index can ask again after give_back().
  if (index != next_ || (held_ > 0 && held_ + bytes > limit_)) return false;
  held_ += bytes;
  ++next_;
  return true;
}

double frame_bytes(const std::vector<PictureSpec>& parts) {
  double bytes = 0, largest_output = 0;
  for (const PictureSpec& spec : parts) {
    bytes += part_bytes(spec);
    // Casting the width first makes the whole product double, so large pictures cannot overflow an
    // integer.
    const double output = static_cast<double>(spec.width) * spec.height * spec.nchannels *
                          static_cast<double>(sizeof(float));
    largest_output = std::max(largest_output, output);
  }
  return bytes + largest_output;
}

}  // namespace iophost
