// SPDX-License-Identifier: Apache-2.0
// PixelIop: the engine path that fetches the input row and hands it to pixel_engine.
#include <memory>
#include <vector>

#include "DDImage/PixelIop.h"

namespace DD {
namespace Image {

namespace testing {
void check_pixeliop_construction();
}

namespace {

// Input rows, one per depth of nested pixel operators on this thread, reused from row to row.
class InputRows {
 public:
  Row& acquire(int x, int r) {
    if (depth_ == rows_.size()) rows_.emplace_back(new Row(x, r));
    Row& row = *rows_[depth_++];
    row.range(x, r);
    return row;
  }
  void release() { --depth_; }

 private:
  std::vector<std::unique_ptr<Row>> rows_;
  size_t depth_ = 0;
};

thread_local InputRows input_rows;

struct InputRow {
  Row& row;
  InputRow(int x, int r) : row(input_rows.acquire(x, r)) {}
  ~InputRow() { input_rows.release(); }
};

}  // namespace

PixelIop::PixelIop(Node* node) : Iop(node) {
  testing::check_pixeliop_construction();
}

PixelIop::~PixelIop() {}

void PixelIop::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  ChannelSet needed = channels;
  in_channels(0, needed);
  InputRow in(x, r);
  if (input0()) {
    input0()->get(y, x, r, needed, in.row);
  } else {
    // No input connected: the operator sees black.
    for (Channel z = needed.first(); z != Chan_Black; z = needed.next(z)) {
      float* samples = in.row.writable(z);
      for (int c = x; c < r; ++c) samples[c] = 0.0f;
    }
  }
  pixel_engine(in.row, y, x, r, channels, out);
}

}  // namespace Image
}  // namespace DD
