// SPDX-License-Identifier: Apache-2.0
#include "plain_blinds.h"

#include <algorithm>
#include <cmath>

namespace plain {

namespace {

// Decides row by row whether the pattern applies, then writes either the colour or the input. The
// table lists the marked phases from 0 up, and a row's position, offset included, is reduced by
// the period to a phase and looked up there. The period is never below 1, so the remainder is
// always defined.
int64_t period(int32_t size) {
  int64_t s = size;
  if (s < 0) s = -s;
  if (s == 0) s = 1;
  if (s > 2147483647) s = 2147483647;  // the magnitude of -2^31 does not fit
  return s;
}

}  // namespace

// Grow 40 with size 7 gives 2.8, truncated to entries 0 and 1; a negative product gives none.
std::vector<int32_t> table(float grow, int32_t size, int64_t limit) {
  double quotient = static_cast<double>(size) / 100.0;
  double product = static_cast<double>(grow) * quotient;
  std::vector<int32_t> rows;
  if (std::isnan(product)) return rows;
  double truncated = std::trunc(product);
  if (truncated < -2147483648.0 || truncated > 2147483647.0) return rows;
  int64_t n = static_cast<int64_t>(truncated);
  for (int64_t i = 0; i < n && i < limit; ++i) rows.push_back(static_cast<int32_t>(i));
  return rows;
}

bool marked(const Params& p, const std::vector<int32_t>& table, int32_t y) {
  int64_t position = static_cast<int64_t>(y) + p.offset;
  int64_t s = period(p.size);
  int64_t magnitude = position < 0 ? -position : position;
  int64_t phase = magnitude % s;
  // Position -9 with period 7 has phase -2, which no table entry matches.
  if (position < 0) phase = -phase;
  if (p.even_distribution) {
    int64_t half = s / 2;
    // Period 8 marks phases 1 to 3; periods below 4 mark nothing.
    return phase > 0 && phase < half;
  }
  for (int32_t entry : table) {
    if (entry == phase) return true;
  }
  return false;
}

void fill(const Params& p, const std::vector<int32_t>& table, int32_t y, int32_t x, int32_t r,
          const float* input, float* output, uint32_t colour_index) {
  bool is_marked = marked(p, table, y);
  bool colour = (is_marked && !p.reverse) || (!is_marked && p.reverse);
  for (int64_t c = x; c < r; ++c) {
    if (colour) {
      output[c] = colour_index <= 3 ? p.color[colour_index] : 0.0f;
    } else {
      output[c] = input[c];
    }
  }
}

}  // namespace plain
