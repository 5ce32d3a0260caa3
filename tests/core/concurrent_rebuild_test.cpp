// SPDX-License-Identifier: Apache-2.0
// Rows computed on several threads while the table is rebuilt on another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "row_engine.h"

namespace slatfall {
namespace {

TEST(ConcurrentRebuild, EveryRowSeesACompleteTable) {
  BlindParams p;
  p.even_distribution = false;
  p.reverse = false;
  p.size = 10;
  p.color[0] = -1.0f;
  BlindRows rows;
  rebuild_blind_rows(20.0f, 10, rows);

  std::atomic<bool> done(false);
  std::atomic<int> torn(0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      float in[64], out[64];
      for (int c = 0; c < 64; ++c) in[c] = 1.0f;
      const FillChannel channel = {in, out, 0};
      for (int y = t; !done.load(); y = (y + 1) % 10) {
        fill_row(p, rows, y, 0, 64, &channel, 1);
        // The table is 0..1 or 0..7: the row is all colour or all input, never a mixture, and
        // rows 0 and 1 are marked either way.
        for (int c = 1; c < 64; ++c) torn += out[c] != out[0];
        if (y < 2) torn += out[0] != -1.0f;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) rebuild_blind_rows(i % 2 ? 80.0f : 20.0f, 10, rows);
  done = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace slatfall
