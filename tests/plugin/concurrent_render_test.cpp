// SPDX-License-Identifier: Apache-2.0
// Rows rendered on several threads while the panel reports changes of grow and size.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "frame_renderer.h"
#include "slatfall_node.h"

using namespace DD::Image;

namespace slatfall_test {
namespace {

// Past 16 channels the operator fills a row in several batches, and a rebuild between two of
// them must not split it.
TEST(ConcurrentRender, EditsOfGrowAndSizeNeverTearARow) {
  for (int channel_count : {4, 44}) {
    SCOPED_TRACE(std::to_string(channel_count) + " channels");
    ChannelSet channels(Mask_RGBA);
    for (int i = 4; i < channel_count; ++i) {
      channels += getChannel(("tear.c" + std::to_string(i)).c_str());
    }
    SlatfallNode node;
    node.edit("even_distribution", 0);
    node.edit("reverse", 0);
    node.edit("size", 10);
    node.edit("grow", 20);
    node.edit_color(-1, -2, -3, -4);
    std::unique_ptr<iophost::PlanarImage> source = test_card(-16, -40, 48, 40, channels);
    node.op().set_input(source.get());
    node.op().validate();

    std::atomic<bool> done(false);
    std::thread panel([&] {
      // The row path reads the table, never grow, so only the table changes under it.
      for (int i = 0; !done.load(); ++i) {
        node.store("grow", i % 4 < 2 ? 20.0 : 80.0);
        node.op().knob_changed(&node.knob(i % 2 ? "grow" : "size"));
      }
    });
    int torn = 0;
    for (int pass = 0; pass < 30; ++pass) {
      iophost::PlanarImage target(source->info());
      iophost::render_frame(node.op(), target, 4);
      for (int y = -40; y < 40; ++y) {
        int phase = y % 10;
        // Phases 0 and 1 are in both tables (0..1 and 0..7); negative phases in neither.
        const bool always = phase == 0 || phase == 1, never = phase < 0 || phase >= 8;
        const bool coloured = target.row(Chan_Red, y)[-16] == -1.0f;
        for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
          // A channel takes its colour component (-1 to -4), or 0 if it has none.
          const unsigned index = colourIndex(z);
          const float colour = index < 4 ? -static_cast<float>(index + 1) : 0.0f;
          for (int c = -16; c < 48; ++c) {
            const float expected = coloured ? colour : test_card_sample(z, c, y);
            torn += target.row(z, y)[c] != expected;
          }
        }
        torn += (always && !coloured) + (never && coloured);
      }
    }
    done = true;
    panel.join();
    EXPECT_EQ(torn, 0);
  }
}

}  // namespace
}  // namespace slatfall_test
