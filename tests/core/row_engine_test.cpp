// SPDX-License-Identifier: Apache-2.0
// Classifying rows and filling spans.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "row_engine.h"

namespace slatfall {
namespace {

// A blind colour no input sample below holds, so each row shows which way it went.
const float kBlind = -7.5f;

// 'C' when row y takes the colour, 'I' when it copies its input.
char row_kind(const BlindParams& p, const BlindRows& rows, int y) {
  // Three different samples, none of them 0 like the initial output, so a row left unwritten shows
  // as '?' and not as a copy.
  const float in[3] = {1.0f, 2.0f, 3.0f};
  float out[3] = {0.0f, 0.0f, 0.0f};
  const FillChannel channel = {in, out, 0};
  fill_row(p, rows, y, 0, 3, &channel, 1);
  if (out[0] == kBlind && out[1] == kBlind && out[2] == kBlind) return 'C';
  if (std::memcmp(in, out, sizeof in) == 0) return 'I';
  return '?';
}

std::string rows_from(const BlindParams& p, const BlindRows& rows, int first, int count) {
  std::string kinds;
  for (int y = first; y < first + count; ++y) kinds += row_kind(p, rows, y);
  return kinds;
}

struct PatternCase {
  const char* name;
  int size;
  bool even;
  float grow;  // uneven mode: the table is rebuilt from grow and size
  bool reverse;
  int offset;
  const char* rows_0_to_9;
};

BlindParams params_of(const PatternCase& c) {
  BlindParams p;
  p.color[0] = kBlind;
  p.size = c.size;
  p.even_distribution = c.even;
  p.grow = c.grow;
  p.reverse = c.reverse;
  p.offset = c.offset;
  return p;
}

TEST(FillRow, PatternOfRowsZeroToNine) {
  const PatternCase cases[] = {
      {"defaults", 5, true, 0, true, 0, "CICCCCICCC"},
      {"size 10, reverse off", 10, true, 0, false, 0, "ICCCCIIIII"},
      {"size 10", 10, true, 0, true, 0, "CIIIICCCCC"},
      {"size 4", 4, true, 0, true, 0, "CICCCICCCI"},
      {"size 6", 6, true, 0, true, 0, "CIICCCCIIC"},
      {"size 1", 1, true, 0, true, 0, "CCCCCCCCCC"},
      {"size 2", 2, true, 0, true, 0, "CCCCCCCCCC"},
      {"size 3", 3, true, 0, true, 0, "CCCCCCCCCC"},
      {"size 1, reverse off", 1, true, 0, false, 0, "IIIIIIIIII"},
      {"size 2, reverse off", 2, true, 0, false, 0, "IIIIIIIIII"},
      {"size 3, reverse off", 3, true, 0, false, 0, "IIIIIIIIII"},
      {"uneven 0..4, reverse off", 10, false, 50, false, 0, "CCCCCIIIII"},
      {"uneven 0..4", 10, false, 50, true, 0, "IIIIICCCCC"},
      {"uneven empty", 10, false, 0, true, 0, "CCCCCCCCCC"},
      {"uneven empty, reverse off", 10, false, 0, false, 0, "IIIIIIIIII"},
      {"offset 1", 5, true, 0, true, 1, "ICCCCICCCC"},
      {"offset -1", 5, true, 0, true, -1, "CCICCCCICC"},
      {"size 0 acts as 1", 0, true, 0, false, 0, "IIIIIIIIII"},
      {"size 0, uneven", 0, false, 50, false, 0, "IIIIIIIIII"},
      {"size -10 as 10", -10, true, 0, true, 0, "CIIIICCCCC"},
      {"size -10, uneven grow 50: empty", -10, false, 50, false, 0, "IIIIIIIIII"},
      {"size -10, uneven grow -50", -10, false, -50, false, 0, "CCCCCIIIII"},
      {"most negative size", INT_MIN, true, 0, true, 0, "CIIIIIIIII"},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BlindParams p = params_of(c);
    BlindRows rows;
    rebuild_blind_rows(p.grow, p.size, rows);
    EXPECT_EQ(rows_from(p, rows, 0, 10), c.rows_0_to_9);
    // A negative size acts by its magnitude without the parameter being rewritten.
    EXPECT_EQ(p.size, c.size);
  }
}

TEST(RowIsMarked, NegativePositionsUseTheTruncatingRemainder) {
  BlindParams p;
  BlindRows rows;
  // C++ gives -4 % 5 as -4, which is outside the marked range; a remainder rounded down would give
  // phase 1 and mark the row.
  for (int y : {-1, -4, -5, -6}) EXPECT_FALSE(row_is_marked(p, rows, y)) << y;

  p.even_distribution = false;
  rebuild_blind_rows(60.0f, 5, rows);  // 0, 1, 2
  std::string marked;
  for (int y = -10; y <= 4; ++y) marked += row_is_marked(p, rows, y) ? 'M' : '.';
  // -10 .. 4: phases 0 -4 -3 -2 -1 0 -4 -3 -2 -1 0 1 2 3 4
  EXPECT_EQ(marked, "M....M....MMM..");
}

// The last three cases sit at the limits of int: positions 4294967294, -4294967296 and -2147483649
// have phases 4, -1 and -4 with period 5, none of them marked.
TEST(RowIsMarked, PositionsBeyondThirtyTwoBitsDoNotWrap) {
  // 2147483645 is a multiple of 5; a wrapped sum would land on other phases.
  const struct {
    int y, offset;
    bool marked;
  } cases[] = {
      {1, 2147483645, true},   // position 2147483646, phase 1
      {6, 2147483645, true},   // 2147483651, phase 1 (wrapped: -2147483645, phase 0)
      {7, 2147483645, false},  // 2147483652, phase 2
      {INT_MAX, INT_MAX, false}, {INT_MIN, INT_MIN, false}, {INT_MIN, -1, false},
  };
  BlindParams p;
  const BlindRows rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " + " << c.offset);
    p.offset = c.offset;
    EXPECT_EQ(row_is_marked(p, rows, c.y), c.marked);
  }
  // Uneven mode at a negative 64-bit position: phase -4 is never marked.
  p.even_distribution = false;
  p.offset = INT_MIN;
  BlindRows all;
  // The table covers all five phases 0 to 4, so only the negative phase can leave the row
  // unmarked.
  rebuild_blind_rows(100.0f, 5, all);
  EXPECT_FALSE(row_is_marked(p, all, -1));  // -2147483649 % 5 = -4
}

// INT_MIN acts as the period INT_MAX, whose half is 1073741823, so 1073741822 is the last marked
// phase in even mode. INT_MAX itself is phase 0.
TEST(RowIsMarked, MostNegativeSizeIsTheLargestPeriod) {
  BlindParams p;
  p.size = INT_MIN;
  const BlindRows none;
  EXPECT_TRUE(row_is_marked(p, none, 1));
  EXPECT_TRUE(row_is_marked(p, none, 1073741822));
  EXPECT_FALSE(row_is_marked(p, none, 1073741823));  // INT_MAX / 2
  EXPECT_FALSE(row_is_marked(p, none, INT_MAX));     // phase 0

  p.even_distribution = false;
  BlindRows rows;
  rebuild_blind_rows(-50.0f, INT_MIN, rows);  // 2^30 entries
  EXPECT_EQ(rows.count(), 1073741824);
  EXPECT_TRUE(row_is_marked(p, rows, INT_MAX));  // phase 0
  // The table holds 0 to 1073741823: here its last entry, then the first phase past it.
  EXPECT_TRUE(row_is_marked(p, rows, 1073741823));
  EXPECT_FALSE(row_is_marked(p, rows, 1073741824));
  EXPECT_FALSE(row_is_marked(p, rows, -1));
}

// Samples are compared as integers, since as floats a NaN is unequal to itself and -0 equals 0.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(FillRow, CopiesBitForBitAndFillsByColourIndex) {
  BlindParams p;
  p.color[0] = 0.25f;
  p.color[1] = 0.5f;
  p.color[2] = 0.75f;
  p.color[3] = 1.0f;
  // A NaN with a payload, -0, infinity and the smallest denormal are samples that arithmetic on
  // the way could change, so equal bits show a pure copy.
  const float nan_payload = std::nanf("0x123");
  const float in[4] = {nan_payload, -0.0f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::denorm_min()};
  float out[6][4] = {};
  // Two channels may take the same colour component, here 2; index 9 is beyond the four
  // components, and its channel is expected to be filled with 0.
  const unsigned indexes[6] = {0, 1, 2, 3, 2, 9};
  FillChannel channels[6];
  for (int i = 0; i < 6; ++i) channels[i] = FillChannel{in, out[i], indexes[i]};

  fill_row(p, BlindRows(), 1, 0, 4, channels, 6);  // phase 1 of 5: copies
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(bits(out[i][c]), bits(in[c])) << i << "," << c;
  }

  fill_row(p, BlindRows(), 0, 0, 4, channels, 6);  // phase 0: takes the colour
  const float expected[6] = {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.0f};
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[i][c], expected[i]) << i << "," << c;
  }
}

// A row of 10 columns addressed from -5: out holds 100 + column before each call.
struct SpanFixture : public ::testing::Test {
  static const int kLeft = -5, kWidth = 10;
  float in_storage[kWidth], out_storage[kWidth];
  // Shifted so that in[-5] is in_storage[0] and in[4] the last sample, as rows are addressed by
  // column number.
  const float* in = in_storage - kLeft;
  float* out = out_storage - kLeft;
  BlindParams p;
  BlindRows rows;

  SpanFixture() {
    p.color[0] = kBlind;
    for (int i = 0; i < kWidth; ++i) {
      // Input holds the column number and output 100 more, so each sample tells its column and
      // whether it was written.
      in_storage[i] = static_cast<float>(kLeft + i);
      out_storage[i] = 100.0f + static_cast<float>(kLeft + i);
    }
  }
  std::vector<float> output() const {
    return std::vector<float>(out_storage, out_storage + kWidth);
  }
  std::vector<float> untouched() const {
    std::vector<float> v;
    for (int c = kLeft; c < kLeft + kWidth; ++c) v.push_back(100.0f + static_cast<float>(c));
    return v;
  }
};

TEST_F(SpanFixture, WritesOnlyColumnsOfTheSpanAtNegativeColumns) {
  const FillChannel channel = {in, out, 0};
  // The right end is exclusive: -3 to 2 writes five columns, and the neighbours keep 96 and 102.
  fill_row(p, rows, 1, -3, 2, &channel, 1);  // copies columns -3 .. 1
  EXPECT_EQ(output(), (std::vector<float>{95, 96, -3, -2, -1, 0, 1, 102, 103, 104}));
  fill_row(p, rows, 0, -4, -2, &channel, 1);  // fills -4, -3
  EXPECT_EQ(output(), (std::vector<float>{95, kBlind, kBlind, -2, -1, 0, 1, 102, 103, 104}));
}

TEST_F(SpanFixture, EmptyReversedSpanAndEmptyListWriteNothing) {
  const FillChannel channel = {in, out, 0};
  // Row 0 fills and row 1 copies, so both paths meet the empty spans and lists.
  for (int y : {0, 1}) {
    fill_row(p, rows, y, 2, 2, &channel, 1);
    fill_row(p, rows, y, 3, -4, &channel, 1);
    fill_row(p, rows, y, -5, 5, &channel, 0);
    // With a count of 0 the list may be null.
    fill_row(p, rows, y, -5, 5, nullptr, 0);
  }
  EXPECT_EQ(output(), untouched());
}

TEST_F(SpanFixture, InputAndOutputInTheSameStorage) {
  // The output serves as its own input, as in an in-place render: a copied row stays as it was and
  // a filled one holds only the colour.
  const FillChannel channel = {out, out, 0};
  fill_row(p, rows, 1, -5, 5, &channel, 1);
  EXPECT_EQ(output(), untouched());
  fill_row(p, rows, 0, -5, 5, &channel, 1);
  EXPECT_EQ(output(), std::vector<float>(kWidth, kBlind));
}

}  // namespace
}  // namespace slatfall
