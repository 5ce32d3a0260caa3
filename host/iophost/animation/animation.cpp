// SPDX-License-Identifier: Apache-2.0
#include "animation/animation.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "animation/decimal_number.h"
#include "animation/knob_value.h"
#include "process/errors.h"

using DD::Image::Knob;

namespace iophost {

// One record per animated knob, however many keys, shape or expression entries name it. When
// expression is set it decides the value and keys are not read; otherwise the value comes from
// keys and shape.
struct Animation::AnimatedKnob {
  Knob* knob;
  size_t panel_index;
  std::vector<KnobKey> keys;  // by frame; empty for an expression
  Interpolation shape = Interpolation::kLinear;
  std::string expression_text;
  std::unique_ptr<KnobExpression> expression;
};

namespace {

// Searches the panel by pointer identity. A knob that is not found gets the panel's size, so it
// sorts after those that are.
size_t panel_index(const HostNode& node, const Knob* knob) {
  const DD::Image::Knob_Closure& panel = *node.op().panel();
  for (size_t i = 0; i < panel.size(); ++i) {
    if (panel.at(i) == knob) return i;
  }
  return panel.size();
}

// A curve's value in the knob's kind: an integer rounded to the nearest (halves away from
// zero); booleans only ever step, so their value is a key's own.
KnobValue curve_in_kind(const Knob& knob, KnobValue v) {
  // Only component 0 matters for an integer: 2.5 becomes 3 and -2.5 becomes -3.
  if (knob.kind() == Knob::INT) v[0] = std::round(v[0]);
  return v;
}

}  // namespace

// Gathers keys, then shapes, then expressions into one record per knob, and sorts only once all
// are in. Bad input throws UsageError here, before any knob is edited.
Animation::Animation(HostNode& node, const AnimationScript& script) : node_(node) {
  // Finds the knob's record or appends a new one with linear shape. Each loop below is done with
  // its reference before it calls this again, so growth of knobs_ cannot leave it holding a stale
  // one.
  auto animated = [&](const std::string& name) -> AnimatedKnob& {
    Knob* knob = &knob_named(node, name);
    if (is_text(*knob)) {
      throw UsageError("knob " + name + " names channels, which --set gives; it has no keys or " +
                       "expressions");
    }
    for (AnimatedKnob& a : knobs_) {
      if (a.knob == knob) return a;
    }
    knobs_.push_back(
        AnimatedKnob{knob, panel_index(node, knob), {}, Interpolation::kLinear, {}, {}});
    return knobs_.back();
  };
  for (const TypedKey& key : script.keys) {
    AnimatedKnob& a = animated(key.knob);
    a.keys.push_back(KnobKey{key.frame, parse_knob_value(*a.knob, key.value)});
  }
  for (const auto& [name, shape] : script.interpolations) {
    AnimatedKnob& a = animated(name);
    // Only an explicit request is refused here; a bool with no entry still holds the linear
    // default until the final pass sets it to step.
    if (a.knob->kind() == Knob::BOOL && shape != Interpolation::kStep) {
      throw UsageError("--interp " + name + ": knob " + name +
                       " is a bool, whose keys step from one to the next");
    }
    a.shape = shape;
  }
  for (const auto& [name, text] : script.expressions) {
    AnimatedKnob& a = animated(name);
    a.expression_text = text;
    const std::string what = "knob " + name + ": expression '" + text + "'";
    try {
      a.expression.reset(new KnobExpression(text));
    } catch (const std::invalid_argument& e) {
      throw UsageError(what + " is not valid: " + e.what());
    }
    const size_t n = a.expression->values();
    // expression_in_kind relies on this check: it reads either value 0 alone or, for a colour,
    // values 0 to 3.
    if (n != 1 && !(n == 4 && a.knob->kind() == Knob::COLOR)) {
      throw UsageError(what + " gives " + std::to_string(n) + " values; a " +
                       kind_name(a.knob->kind()) + " knob takes " +
                       (a.knob->kind() == Knob::COLOR ? "one or four" : "one"));
    }
  }
  for (AnimatedKnob& a : knobs_) {
    // The script may list keys in any order, while the record keeps them by frame.
    std::sort(a.keys.begin(), a.keys.end(),
              [](const KnobKey& x, const KnobKey& y) { return x.frame < y.frame; });
    if (a.knob->kind() == Knob::BOOL) a.shape = Interpolation::kStep;
  }
  // Panel order makes go_to_frame edit the knobs in the same sequence whatever order the script
  // named them in.
  std::sort(knobs_.begin(), knobs_.end(), [](const AnimatedKnob& x, const AnimatedKnob& y) {
    return x.panel_index < y.panel_index;
  });
}

// Defined here because AnimatedKnob is a complete type only in this file.
Animation::~Animation() = default;

namespace {

// An expression's values at `frame` in the knob's kind, or a RunError saying why they do not fit.
KnobValue expression_in_kind(const Knob& knob, KnobExpression& expression, const std::string& text,
                             long frame, const ExpressionScene& scene) {
  std::vector<double> values;
  const std::string what = "knob " + std::string(knob.name()) + ": expression '" + text + "'";
  try {
    values = expression.at(static_cast<double>(frame), scene);
  } catch (const std::invalid_argument& e) {
    throw RunError(what + " failed at frame " + std::to_string(frame) + ": " + e.what());
  }
  KnobValue v{};
  for (size_t i = 0; i < v.size(); ++i) {
    // A single value is spread over all components: 0.5 on a colour knob gives 0.5 four times.
    const double x = values[values.size() == 1 ? 0 : i];
    const std::string gives =
        what + " gives " + number_text(x) + " at frame " + std::to_string(frame);
    switch (knob.kind()) {
      case Knob::INT:
        if (!std::isfinite(x)) throw RunError(gives + ", which is no integer");
        v[i] = std::round(x);
        // Tested after rounding: 2147483647.4 rounds down and fits, 2147483647.5 rounds up to
        // 2147483648 and is refused.
        if (v[i] < INT_MIN || v[i] > INT_MAX) {
          throw RunError(gives + ", which does not fit in a 32-bit integer");
        }
        break;
      case Knob::FLOAT:
      case Knob::COLOR:
        // A value typed with --set may be any float; a computed one that is not finite is a
        // mistake of the expression's (a division by zero), as it is for an integer.
        if (!std::isfinite(x)) throw RunError(gives + ", which is not a finite number");
        v[i] = nearest_float(x);
        // A finite double such as 1e39 can still exceed the float range, hence a second test after
        // the conversion.
        if (!std::isfinite(v[i])) throw RunError(gives + ", which does not fit in a 32-bit float");
        break;
      case Knob::BOOL:
        // NaN compares unequal to 0, so without this test it would count as true.
        if (std::isnan(x)) throw RunError(gives + ", which is neither true nor false");
        v[i] = x != 0 ? 1 : 0;
        break;
      case Knob::CHANNELS:
      case Knob::CHANNEL:
        break;  // never animated
    }
    // Kinds other than colour fill component 0 only; the rest stay zero from the initialisation.
    if (knob.kind() != Knob::COLOR) break;
  }
  return v;
}

}  // namespace

// Works out and edits one knob at a time, so if an expression throws RunError, the knobs before it
// in panel order already hold this frame's values.
void Animation::go_to_frame(long frame, const ExpressionScene& scene) {
  for (AnimatedKnob& a : knobs_) {
    const KnobValue value =
        a.expression ? expression_in_kind(*a.knob, *a.expression, a.expression_text, frame, scene)
                     : curve_in_kind(*a.knob, curve_value(a.keys, a.shape, frame));
    node_.edit(*a.knob, kept_in_range(*a.knob, value), HostNode::Report::kIfChanged);
  }
}

}  // namespace iophost
