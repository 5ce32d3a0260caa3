// SPDX-License-Identifier: Apache-2.0
#include "animation/knob_expression.h"

#include <muParser.h>

#include <cmath>

namespace iophost {

namespace {

// Compiles an expression with muParser and evaluates it for one frame at a time. The constructor
// binds the variable names to fields of Parser by address, so at only stores the new frame and
// scene there and evaluates again. Both turn the library's errors into std::invalid_argument.
double floored_remainder(double a, double b) {
  // For -3 % 8: -3 - 8 * floor(-0.375) = 5, where fmod gives -3. A zero divisor gives NaN.
  return a - b * std::floor(a / b);
}
double clamp(double x, double lo, double hi) {
  // NaN fails both comparisons and comes back unchanged.
  return x < lo ? lo : x > hi ? hi : x;
}
double floor_of(double x) {
  return std::floor(x);
}
double ceil_of(double x) {
  return std::ceil(x);
}
double round_of(double x) {
  return std::round(x);
}
double trunc_of(double x) {
  return std::trunc(x);
}
double fmod_of(double a, double b) {
  return std::fmod(a, b);
}

}  // namespace

// The parser keeps the addresses of frame and scene, so they sit beside it in one heap object that
// does not move.
struct KnobExpression::Parser {
  mu::Parser parser;
  double frame = 0;
  ExpressionScene scene;
};

namespace {

const char* const kNames = "frame, first_frame, last_frame, width, height, pi, e";

}  // namespace

KnobExpression::KnobExpression(const std::string& text) : parser_(new Parser) {
  mu::Parser& p = parser_->parser;
  try {
    p.DefineVar("frame", &parser_->frame);
    p.DefineVar("first_frame", &parser_->scene.first_frame);
    p.DefineVar("last_frame", &parser_->scene.last_frame);
    p.DefineVar("width", &parser_->scene.width);
    p.DefineVar("height", &parser_->scene.height);
    p.DefineConst("pi", M_PI);
    p.DefineConst("e", M_E);
    p.DefineOprt("%", floored_remainder, mu::prMUL_DIV, mu::oaLEFT, true);
    p.DefineFun("floor", floor_of);
    p.DefineFun("ceil", ceil_of);
    p.DefineFun("round", round_of);
    p.DefineFun("trunc", trunc_of);
    p.DefineFun("fmod", fmod_of);
    p.DefineFun("clamp", clamp);
    p.SetExpr(text);
    int n = 0;
    // Runs with frame 0 and the scene's defaults; n receives the number of comma-separated values.
    p.Eval(n);  // the whole expression is checked here, once
    values_ = static_cast<size_t>(n);
  } catch (const mu::Parser::exception_type& e) {
    std::string why = e.GetMsg();
    if (!why.empty() && why.back() == '.') why.pop_back();
    if (e.GetCode() == mu::ecUNASSIGNABLE_TOKEN)
      why += " (the names there are: " + std::string(kNames) + ")";
    throw std::invalid_argument(why);
  }
}

KnobExpression::~KnobExpression() = default;

std::vector<double> KnobExpression::at(double frame, const ExpressionScene& scene) {
  parser_->frame = frame;
  parser_->scene = scene;
  try {
    int n = 0;
    const double* v = parser_->parser.Eval(n);
    // v points into the parser's own buffer, so the values are copied out before another
    // evaluation overwrites them.
    return std::vector<double>(v, v + n);
  } catch (const mu::Parser::exception_type& e) {
    throw std::invalid_argument(e.GetMsg());
  }
}

}  // namespace iophost
