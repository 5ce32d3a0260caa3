// SPDX-License-Identifier: Apache-2.0
// The host's store of a value into a knob's field, in the knob's own type.
#ifndef IOPHOST_KNOB_STORE_H
#define IOPHOST_KNOB_STORE_H

#include <array>

#include "DDImage/Knob.h"

namespace iophost {

/// A value for a knob of any kind: one number, or four for a colour.
using KnobValue = std::array<double, 4>;

/// The same number for every component, as one number typed for a colour means.
inline KnobValue all_components(double v) {
  return KnobValue{{v, v, v, v}};
}

/// Whether the knob holds text (channel names) rather than numbers.
inline bool is_text(const DD::Image::Knob& knob) {
  return knob.kind() == DD::Image::Knob::CHANNELS || knob.kind() == DD::Image::Knob::CHANNEL;
}

/// Stores `value` into the knob's field in the knob's own type: an integer knob takes value[0]
/// as it is (a whole number in range), a boolean whether it is non-zero, floats and colours
/// their nearest float; a text knob nothing. Returns whether the stored bits changed.
bool store_knob_value(DD::Image::Knob& knob, const KnobValue& value);

}  // namespace iophost

#endif
