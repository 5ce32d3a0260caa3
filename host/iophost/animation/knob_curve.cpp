// SPDX-License-Identifier: Apache-2.0
#include "animation/knob_curve.h"

#include <algorithm>

namespace iophost {

// Finds the keys on either side of the frame by binary search and blends them component by
// component.
KnobValue curve_value(const std::vector<KnobKey>& keys, Interpolation shape, long frame) {
  // The first key after the frame.
  const auto after = std::upper_bound(keys.begin(), keys.end(), frame,
                                      [](long f, const KnobKey& key) { return f < key.frame; });
  if (after == keys.begin()) return keys.front().value;
  const KnobKey& from = *(after - 1);
  // A key on the frame itself counts as before it, so it is the one in from.
  if (after == keys.end() || from.frame == frame || shape == Interpolation::kStep) {
    return from.value;
  }
  const KnobKey& to = *after;
  // Frame 3 between keys at 0 and 4 gives t = 0.75, which smooth turns into 0.84375.
  double t = static_cast<double>(frame - from.frame) / static_cast<double>(to.frame - from.frame);
  if (shape == Interpolation::kSmooth) t = t * t * (3 - 2 * t);
  KnobValue v;
  for (size_t i = 0; i < v.size(); ++i) v[i] = from.value[i] + (to.value[i] - from.value[i]) * t;
  return v;
}

}  // namespace iophost
