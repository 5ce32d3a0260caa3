// SPDX-License-Identifier: Apache-2.0
#include "expected_rows.h"

#include <gtest/gtest.h>

namespace iophost_test {

plain::Params with(float r, float g, float b, float a, int size, float grow, int offset,
                   bool reverse, bool even) {
  return plain::Params{{r, g, b, a}, size, grow, offset, reverse, even};
}

namespace {

// Gives "B" 2, and falls back to 0 for "Z". The length check matters because find also matches
// longer pieces: "GB" would otherwise give 1.
unsigned colour_index(const std::string& channel) {
  const std::string rgba = "RGBA";
  const size_t at = rgba.find(channel);
  return channel.size() == 1 && at != std::string::npos ? static_cast<unsigned>(at) : 0;
}

}  // namespace

void expect_rendered(const Picture& in, const Picture& out, const plain::Params& p) {
  ASSERT_EQ(out.spec.width, in.spec.width);
  ASSERT_EQ(out.spec.height, in.spec.height);
  const std::vector<int32_t> table = plain::table(p.grow, p.size, 1 << 16);
  int wrong = 0;
  for (int sy = in.spec.y; sy < in.spec.y + in.spec.height; ++sy) {
    // Picture rows count downwards and pattern rows upwards from the bottom of the full window:
    // with full_y 0 and full_height 4, sy 0 is row 3. Using the full window keeps the pattern in
    // place when the data window is smaller.
    const int row = in.spec.full_y + in.spec.full_height - 1 - sy;  // from the bottom
    // The inequality is an exclusive or: reverse swaps marked and unmarked rows.
    const bool colour = plain::marked(p, table, row) != p.reverse;
    for (int x = in.spec.x; x < in.spec.x + in.spec.width; ++x) {
      for (int ch = 0; ch < in.spec.nchannels; ++ch) {
        const float expected =
            colour ? p.color[colour_index(in.spec.channelnames[static_cast<size_t>(ch)])]
                   : in.at(x, sy, ch);
        // Each mismatch is counted, but just the first five are printed.
        if (out.at(x, sy, ch) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "row " << row << " column " << x << " channel " << ch << ": "
                        << out.at(x, sy, ch) << ", expected " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace iophost_test
