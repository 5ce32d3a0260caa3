// SPDX-License-Identifier: Apache-2.0
// What a run asks to animate, as typed: keys, the curves' shapes and expressions, by knob name.
#ifndef IOPHOST_ANIMATION_SCRIPT_H
#define IOPHOST_ANIMATION_SCRIPT_H

#include <string>
#include <utility>
#include <vector>

#include "animation/knob_curve.h"

namespace iophost {

/// A key as typed: KNOB@FRAME=VALUE.
struct TypedKey {
  std::string knob;
  long frame;
  std::string value;
};

struct AnimationScript {
  std::vector<TypedKey> keys;
  std::vector<std::pair<std::string, Interpolation>> interpolations;  // knob, shape
  std::vector<std::pair<std::string, std::string>> expressions;       // knob, expression
};

}  // namespace iophost

#endif
