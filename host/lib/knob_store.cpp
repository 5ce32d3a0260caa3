// SPDX-License-Identifier: Apache-2.0
#include "knob_store.h"

#include <cstring>

using DD::Image::Knob;

namespace iophost {

namespace {

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Each case reads the old value before storing, since afterwards there would be nothing left to
// compare with.
bool store_knob_value(Knob& knob, const KnobValue& value) {
  switch (knob.kind()) {
    case Knob::INT: {
      // The cast cuts towards zero, so 2.9 becomes 2; a number beyond int has no defined result,
      // and the caller must keep it in range.
      const int v = static_cast<int>(value[0]);
      const bool changed = static_cast<int>(knob.value()) != v;
      knob.store_int(v);
      return changed;
    }
    case Knob::FLOAT: {
      const float v = static_cast<float>(value[0]);
      const bool changed = !same_bits(static_cast<float>(knob.value()), v);
      knob.store_float(v);
      return changed;
    }
    case Knob::BOOL: {
      const bool v = value[0] != 0;
      const bool changed = (knob.value() != 0) != v;
      knob.store_bool(v);
      return changed;
    }
    case Knob::CHANNELS:
    case Knob::CHANNEL:
      return false;
    case Knob::COLOR: {
      float rgba[4];
      bool changed = false;
      for (int i = 0; i < 4; ++i) {
        // Set before the comparison, which stops at the first difference: all four components must
        // be filled for the store.
        rgba[i] = static_cast<float>(value[static_cast<size_t>(i)]);
        changed = changed || !same_bits(static_cast<float>(knob.value(i)), rgba[i]);
      }
      knob.store_color(rgba);
      return changed;
    }
  }
  return false;
}

}  // namespace iophost
