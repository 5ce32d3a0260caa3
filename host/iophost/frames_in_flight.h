// How many frames of a sequence iophost keeps moving at once.
#ifndef IOPHOST_FRAMES_IN_FLIGHT_H
#define IOPHOST_FRAMES_IN_FLIGHT_H

#include <OpenImageIO/imageio.h>

#include <vector>

namespace iophost {

/// The share of the memory this process may use that frames in flight may take.
constexpr double kFramesMemoryShare = 0.25;

/// `requested` frames when given (0: not given), else one for every three threads, at most 8;
/// never more than `frames`, nor more than fit, at `frame_bytes` each, in kFramesMemoryShare of
/// `memory`; and at least one.
unsigned frames_in_flight(unsigned requested, unsigned threads, long frames, double frame_bytes,
                          double memory);

/// What one frame in flight holds: its planes of floats, the exact copies of channels wider
/// than float, and a chunk of stored scan lines, for every part.
double frame_bytes(const std::vector<OIIO::ImageSpec>& parts);

}  // namespace iophost

#endif
