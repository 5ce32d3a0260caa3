// SPDX-License-Identifier: Apache-2.0
// A deliberately plain model of the blind pattern, to compare the core against: the table as a
// real list, the phase spelled out, one column at a time.
#ifndef SLATFALL_TESTS_PLAIN_BLINDS_H
#define SLATFALL_TESTS_PLAIN_BLINDS_H

#include <cstdint>
#include <vector>

namespace plain {

struct Params {
  float color[4];
  int32_t size;
  float grow;
  int32_t offset;
  bool reverse;
  bool even_distribution;
};

/// The table entry by entry; counts above `limit` are capped there (the caller only looks at
/// phases below it).
std::vector<int32_t> table(float grow, int32_t size, int64_t limit);

bool marked(const Params& p, const std::vector<int32_t>& table, int32_t y);

/// One channel of columns x .. r - 1, written column by column.
void fill(const Params& p, const std::vector<int32_t>& table, int32_t y, int32_t x, int32_t r,
          const float* input, float* output, uint32_t colour_index);

}  // namespace plain

#endif
