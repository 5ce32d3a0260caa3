// SPDX-License-Identifier: Apache-2.0
// The parameters' defaults, the period and the table of marked phases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

#include "blind_pattern.h"

namespace slatfall {
namespace {

// The table holds exactly 0 .. n - 1.
void expect_zero_to(const BlindRows& rows, int n) {
  // Only the ends are probed, so even a table of INT_MAX rows is checked with a few calls. For n =
  // 0 the last check asks for phase 0, where a table that is not empty would begin.
  EXPECT_EQ(rows.count(), n);
  EXPECT_FALSE(rows.contains(-1));
  if (n > 0) {
    EXPECT_TRUE(rows.contains(0));
    EXPECT_TRUE(rows.contains(n - 1));
  }
  EXPECT_FALSE(rows.contains(static_cast<long long>(n)));
}

TEST(BlindParams, DefaultsAndEmptyTable) {
  const BlindParams p;
  EXPECT_EQ(p.color[0], 0.0f);
  EXPECT_EQ(p.color[1], 0.0f);
  EXPECT_EQ(p.color[2], 0.0f);
  EXPECT_EQ(p.color[3], 0.0f);
  EXPECT_EQ(p.size, 5);
  EXPECT_EQ(p.grow, 0.0f);
  EXPECT_EQ(p.offset, 0);
  EXPECT_TRUE(p.reverse);
  EXPECT_TRUE(p.even_distribution);

  BlindRows rows;
  expect_zero_to(rows, 0);
  rebuild_blind_rows(p.grow, p.size, rows);
  expect_zero_to(rows, 0);
}

TEST(EffectiveSize, ZeroAndNegativeSizes) {
  // The sign is dropped and 0 becomes 1. INT_MIN has no positive counterpart in int, so INT_MAX is
  // expected for it.
  const struct {
    int size, expected;
  } cases[] = {{0, 1}, {1, 1}, {-1, 1}, {7, 7}, {-7, 7}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    int stored = c.size;
    EXPECT_EQ(effective_size(stored), c.expected);
    EXPECT_EQ(stored, c.size);
  }
}

struct CountCase {
  float grow;
  int size;
  int expected_count;
};

// GoogleTest prints a parameter with this operator, so a failing case shows its grow and size.
std::ostream& operator<<(std::ostream& os, const CountCase& c) {
  return os << "grow " << c.grow << ", size " << c.size;
}

class RebuildCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RebuildCount, HoldsZeroToCountMinusOne) {
  const CountCase c = GetParam();
  BlindRows rows;
  rebuild_blind_rows(c.grow, c.size, rows);
  expect_zero_to(rows, c.expected_count);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The expected count is size / 100 * grow with the fraction dropped: 33.3 % of 10 is 3.33, so 3.
// Two negatives cancel, -50 and -10 giving 5; a single negative, a NaN or an infinity gives an
// empty table. Above 100 % the count exceeds the size, as in 15 for size 10.
INSTANTIATE_TEST_SUITE_P(
    Counts, RebuildCount,
    ::testing::Values(CountCase{0.0f, 5, 0}, CountCase{50.0f, 10, 5}, CountCase{20.0f, 5, 1},
                      CountCase{100.0f, 10, 10}, CountCase{150.0f, 10, 15},
                      // 29 / 100 is just below 0.29, so the product falls just below 29.
                      CountCase{100.0f, 29, 28}, CountCase{50.0f, 58, 28}, CountCase{7.0f, 10, 0},
                      CountCase{33.3f, 10, 3}, CountCase{50.0f, 0, 0}, CountCase{50.0f, -10, 0},
                      CountCase{-50.0f, 10, 0}, CountCase{-50.0f, -10, 5}, CountCase{kNaN, 10, 0},
                      CountCase{-kNaN, 10, 0}, CountCase{kInf, 10, 0}, CountCase{-kInf, -10, 0},
                      CountCase{kInf, 0, 0}));

TEST(Rebuild, ReplacesAndNeverAppends) {
  BlindRows rows;
  rebuild_blind_rows(50.0f, 10, rows);
  expect_zero_to(rows, 5);
  rebuild_blind_rows(20.0f, 10, rows);
  // 20 % of 10 is 2; entries appended to the earlier 5 would make 7.
  expect_zero_to(rows, 2);
}

TEST(Rebuild, CountsBeyondThirtyTwoBitsLeaveTheTableEmpty) {
  BlindRows rows;
  // Filled first, so that the empty table after the next call shows the old entries were dropped.
  rebuild_blind_rows(50.0f, 10, rows);
  rebuild_blind_rows(1000.0f, 300000000, rows);  // 3e9
  expect_zero_to(rows, 0);
  rebuild_blind_rows(100.0f, INT_MIN, rows);  // -2^31: no entries
  expect_zero_to(rows, 0);
}

TEST(Rebuild, LargestCountIsImmediate) {
  BlindRows rows;
  rebuild_blind_rows(100.0f, INT_MAX, rows);
  expect_zero_to(rows, INT_MAX);
  // 2e9 rows of 100 %: an 8 GiB list if the table were held entry by entry.
  rebuild_blind_rows(100.0f, 2000000000, rows);
  expect_zero_to(rows, 2000000000);
}

TEST(BlindRowsCopy, CarriesTheCount) {
  BlindRows rows;
  rebuild_blind_rows(50.0f, 10, rows);
  // Both copies are taken before the original is emptied, so their 5 entries show that they do not
  // share its count.
  BlindRows copy(rows);
  BlindRows assigned;
  assigned = rows;
  rebuild_blind_rows(0.0f, 10, rows);
  expect_zero_to(copy, 5);
  expect_zero_to(assigned, 5);
  expect_zero_to(rows, 0);
}

}  // namespace
}  // namespace slatfall
