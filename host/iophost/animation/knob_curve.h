// SPDX-License-Identifier: Apache-2.0
// A knob's animation curve through its keys, as --key and --interp give it.
#ifndef IOPHOST_KNOB_CURVE_H
#define IOPHOST_KNOB_CURVE_H

#include <vector>

#include "knob_store.h"

namespace iophost {

/// The shape of the curve between two keys. Smooth eases out of one key and into the next
/// (3t² − 2t³ of the way there at t), as hosts draw their default curves; step holds a key's
/// value up to the next key.
enum class Interpolation { kLinear, kSmooth, kStep };

struct KnobKey {
  long frame;
  KnobValue value;
};

/// The curve's value at `frame`: on a key its value exactly, between two keys the
/// interpolation of each component, before the first key and after the last that key's value.
/// `keys` are sorted by frame, at least one, no two on one frame.
KnobValue curve_value(const std::vector<KnobKey>& keys, Interpolation shape, long frame);

}  // namespace iophost

#endif
