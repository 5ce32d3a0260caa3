// SPDX-License-Identifier: Apache-2.0
// The host's animation: knobs that take, at each frame, the value of their curve or expression.
#ifndef IOPHOST_ANIMATION_H
#define IOPHOST_ANIMATION_H

#include <memory>
#include <string>
#include <vector>

#include "animation/animation_script.h"
#include "animation/knob_curve.h"
#include "animation/knob_expression.h"
#include "host_node.h"

namespace iophost {

class Animation {
 public:
  /// The script's keys and expressions, bound to the node's knobs. Throws UsageError
  /// naming the knob when one is unknown, a key's value does not suit it, or an expression is
  /// not valid or gives a number of values the knob cannot take.
  Animation(HostNode& node, const AnimationScript& script);
  ~Animation();

  /// Stores each animated knob's value at `frame`, in panel order, and reports a change for
  /// each whose stored value differs, as a user's edit does. Throws RunError naming the knob
  /// and the frame when an expression gives a value the knob cannot hold.
  void go_to_frame(long frame, const ExpressionScene& scene);

 private:
  struct AnimatedKnob;
  HostNode& node_;
  std::vector<AnimatedKnob> knobs_;
};

}  // namespace iophost

#endif
