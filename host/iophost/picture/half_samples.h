// SPDX-License-Identifier: Apache-2.0
// Half samples of a file's interleaved pixels to float planes and back, bit for bit as the
// image library converts them, at the processor's own speed where it converts halves.
#ifndef IOPHOST_PICTURE_HALF_SAMPLES_H
#define IOPHOST_PICTURE_HALF_SAMPLES_H

#include <cstddef>

namespace iophost {

/// `count` halves, one every `step` bytes from `from`, as floats into `to`.
void halves_to_floats(const unsigned char* from, size_t step, size_t count, float* to);

/// `count` floats as halves, one every `step` bytes from `to`, rounded to the nearest.
void floats_to_halves(const float* from, size_t count, unsigned char* to, size_t step);

/// Whether the two above convert eight samples at a time on this processor.
bool halves_convert_in_hardware();

}  // namespace iophost

#endif
