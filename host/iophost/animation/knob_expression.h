// SPDX-License-Identifier: Apache-2.0
// A knob's value computed from the frame number, as --expr gives it.
#ifndef IOPHOST_KNOB_EXPRESSION_H
#define IOPHOST_KNOB_EXPRESSION_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace iophost {

/// What an expression knows besides its frame, as a host's expressions do: the run's first and
/// last frame, and the input's width and height (its display window) at that frame.
struct ExpressionScene {
  double first_frame = 1, last_frame = 1, width = 0, height = 0;
};

/// An expression in `frame`, such as "frame * 2 % 20" or "0.5 + 0.5 * sin(frame / 4)", and the
/// names of ExpressionScene (first_frame, last_frame, width, height):
/// arithmetic with + - * / ^ and % (the remainder of a floored division, so "frame % 8" counts
/// 0 to 7 on negative frames too), comparisons and "c ? a : b", the constants pi and e, and the
/// functions sin, cos, tan, asin, acos, atan, sinh, cosh, tanh, exp, log, ln, log2, log10, sqrt,
/// abs, sign, floor, ceil, round (halves away from zero), trunc, rint, min, max, sum, avg,
/// clamp(x, lo, hi) and fmod. Several expressions separated by commas give several values.
class KnobExpression {
 public:
  /// Throws std::invalid_argument saying what is wrong with `text`; a name it does not know is
  /// told with the list of those there are.
  explicit KnobExpression(const std::string& text);
  ~KnobExpression();
  KnobExpression(const KnobExpression&) = delete;
  KnobExpression& operator=(const KnobExpression&) = delete;

  /// How many values it gives.
  size_t values() const { return values_; }
  /// Its values at `frame`; they may be infinite or NaN.
  std::vector<double> at(double frame, const ExpressionScene& scene);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  size_t values_ = 0;
};

}  // namespace iophost

#endif
