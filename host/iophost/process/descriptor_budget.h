// SPDX-License-Identifier: Apache-2.0
// File descriptors a render may open: as many frames are put in flight as the process's limit
// on open files leaves descriptors for, and too few for one frame is said as such, rather than
// as the image library's "not an OpenEXR file" when its open fails.
#ifndef IOPHOST_DESCRIPTOR_BUDGET_H
#define IOPHOST_DESCRIPTOR_BUDGET_H

namespace iophost {

/// What a frame in flight holds open at once: IN, its mask, OUT's temporary file and its
/// read-back.
constexpr long kDescriptorsPerFrame = 4;
/// What the run opens besides, for a moment: a directory to flush, a pipe that takes the
/// libraries' words, a library's own.
constexpr long kDescriptorsSpare = 4;

/// The descriptors the soft limit on open files (ulimit -n) leaves beside those open now; -1
/// when there is no limit.
long descriptors_left();

/// How many of `wanted` frames may be in flight with `left` descriptors (descriptors_left()):
/// at least one. Throws RunError, naming the limit, when `left` is too few for one.
unsigned frames_within_descriptors(unsigned wanted, long left);

}  // namespace iophost

#endif
