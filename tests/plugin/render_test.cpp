// SPDX-License-Identifier: Apache-2.0
// Validation, channels, and rows rendered through the SDK's engine path.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DDImage/HostChannels.h"
#include "DDImage/Row.h"
#include "frame_renderer.h"
#include "slatfall_node.h"

using namespace DD::Image;

namespace slatfall_test {
namespace {

// Drives a Slatfall node as a host would: set the knobs, connect an input, validate, then ask for
// rows one at a time or as a whole frame. The tests check what validation announces and which
// channels are requested from the input, then compare rendered samples with the colour or with the
// test card's own samples. Buffers filled with a value that rendering would not produce show what
// was left unwritten. With the default knobs, rows of phase 0 take the colour and rows of phase 1
// copy the input, which many tests here rely on.
TEST(Validate, TakesTheInputsInfoAndChangesEveryChannel) {
  const struct {
    const char* knob;
    double value;
  } edits[] = {{"size", -3}, {"even_distribution", 0}, {"grow", 80}, {"offset", INT_MIN}};
  SlatfallNode node;
  std::unique_ptr<iophost::PlanarImage> source = test_card(-7, -3, 11, 20);
  node.op().set_input(source.get());
  for (const auto& e : edits) {
    // The edits add up on one node, so the last round validates with all four unusual values in
    // place.
    node.edit(e.knob, e.value);
    for (bool for_real : {true, false}) {
      node.op().validate(for_real);
      EXPECT_TRUE(node.op().info() == source->info());
      EXPECT_TRUE(node.op().out_channels() == ChannelSet(Mask_All));
    }
  }
  // Neither the edits nor validation brings an odd value into range: the knobs still hold what was
  // set.
  EXPECT_EQ(node.knob("size").value(), -3);
  EXPECT_EQ(node.knob("offset").value(), INT_MIN);
}

TEST(InChannels, AsksForTheChannelsAskedOfIt) {
  SlatfallNode node;
  ChannelSet high(Chan_Red);
  // These numbers lie at and beyond 32, so a set that handled only the low channels would lose
  // them.
  for (int z : {32, 33, 200, int{Chan_Last}}) high += static_cast<Channel>(z);
  for (const ChannelSet& asked :
       {ChannelSet(), ChannelSet(Chan_Red), ChannelSet(Mask_RGBA), high, ChannelSet(Mask_All)}) {
    // The input number makes no difference to the answer, even at -1, which names no input.
    for (int input : {0, 1, -1}) {
      // A copy, because in_channels works on the set it is given and asked is needed for the
      // comparison.
      ChannelSet set = asked;
      node.op().in_channels(input, set);
      EXPECT_TRUE(set == asked);
    }
  }
}

struct RenderCase {
  const char* name;
  double size;
  bool even;
  double grow;
  bool reverse;
  double offset;
  const char* rows_0_to_9;
};

// With size 5, the row whose phase is 1 is marked, and reverse turns it into the input: rows 1 and
// 6. The offset is added to the row before the phase is taken, so with offset 3 row 3 has phase 6
// % 5 = 1 and rows 3 and 8 show the input. Added twice, it would be rows 0 and 5.
TEST(Render, RowsFollowThePattern) {
  // How the knobs reach the core; the pattern itself is the core's tests' business.
  const RenderCase cases[] = {
      {"defaults", 5, true, 0, true, 0, "CICCCCICCC"},
      {"reverse off", 10, true, 0, false, 0, "ICCCCIIIII"},
      {"offset applied once", 5, true, 0, true, 3, "CCCICCCCIC"},
      {"negative offset", 5, true, 0, true, -1, "CCICCCCICC"},
      {"negative size, used as its magnitude", -10, true, 0, true, 0, "CIIIICCCCC"},
      {"uneven, its table built through the reported edits", 10, false, 50, true, 0, "IIIIICCCCC"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlatfallNode node;
    // Size and grow are reported before the mode changes, so the uneven case finds its table
    // already built.
    node.edit("size", c.size);
    node.edit("grow", c.grow);
    node.edit("even_distribution", c.even ? 1 : 0);
    node.edit("reverse", c.reverse ? 1 : 0);
    node.edit("offset", c.offset);
    EXPECT_EQ(node.rows(0, 10), c.rows_0_to_9);
    // A second request must not find the offset added again or the size altered by the first.
    EXPECT_EQ(node.rows(0, 10), c.rows_0_to_9);  // the same request twice
    EXPECT_EQ(node.knob("size").value(), c.size);
  }
}

TEST(Render, NegativeRowsWithTheDefaults) {
  SlatfallNode node;
  // The remainder of a negative row is zero or negative in C++, -9 % 5 being -4, so no row here
  // reaches phase 1. All are unmarked, and reverse colours them.
  EXPECT_EQ(node.rows(-10, 10), "CCCCCCCCCC");
}

// One request by hand, to see each channel's samples and the columns around the span.
TEST(Render, ChannelsTakeTheirComponentOrCopyTheirInput) {
  SlatfallNode node;
  node.edit_color(0.25f, 0.5f, 0.75f, 1.0f);
  std::unique_ptr<iophost::PlanarImage> source = test_card(-8, 0, 8, 2);
  node.op().set_input(source.get());
  node.op().validate();

  const ChannelSet rgba(Mask_RGBA);
  float storage[4][16];
  Row out(-8, 8);
  for (int y : {0, 1}) {  // phase 0 takes the colour, phase 1 copies
    for (Channel z = rgba.first(); z != Chan_Black; z = rgba.next(z)) {
      for (float& s : storage[z - 1]) s = 42.0f;
      // The pointer stands for column 0, eight samples into the buffer, so that column -8 is its
      // first element.
      out.set_external(z, storage[z - 1] + 8);
    }
    // The span is half open: columns -6 to 4 are written, and -8, -7 and 5 to 7 have to keep their
    // 42.
    node.op().get(y, -6, 5, rgba, out);
    for (Channel z = rgba.first(); z != Chan_Black; z = rgba.next(z)) {
      const float colour[] = {0.25f, 0.5f, 0.75f, 1.0f};
      for (int c = -8; c < 8; ++c) {
        SCOPED_TRACE(testing::Message() << "row " << y << ", channel " << z << ", column " << c);
        const float expected = c < -6 || c >= 5 ? 42.0f
                               : y == 0         ? colour[z - 1]
                                                : test_card_sample(z, c, y);
        EXPECT_EQ(storage[z - 1][c + 8], expected);
      }
    }
  }
}

// 44 channels: R, G, B, A and a layer of 40, numbered beyond 32. Each takes the colour component
// of its colour index: the layer's first four 0 to 3, the others 0.0.
TEST(Render, EveryChannelOfAWideRequestTakesItsColourIndex) {
  // Clears the registered channels before the test and again at its end, so that the layer's
  // numbering neither depends on other tests nor affects them.
  forgetChannels();
  IopInfo info;
  info.r = info.format_width = 3;
  info.t = info.format_height = 2;
  info.channels = ChannelSet(Mask_RGBA);
  std::vector<Channel> layer;
  for (int i = 0; i < 40; ++i) {
    layer.push_back(getChannel(("aov.n" + std::to_string(i)).c_str()));
    info.channels += layer.back();
  }
  ASSERT_EQ(info.channels.size(), 44u);
  // Makes sure that the request really reaches channels numbered beyond 32, without which the test
  // would prove little.
  ASSERT_GT(static_cast<int>(layer.back()), 32);
  iophost::PlanarImage source(info), target(info);
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    for (int y = 0; y < 2; ++y) {
      for (int c = 0; c < 3; ++c) source.row(z, y)[c] = test_card_sample(z, c, y);
    }
  }
  SlatfallNode node;
  node.edit_color(0.25f, 0.5f, 0.75f, 1.0f);
  node.op().set_input(&source);
  node.op().validate();
  iophost::render_frame(node.op(), target, 2);
  const float colour[] = {0.25f, 0.5f, 0.75f, 1.0f};
  auto expected_colour = [&](Channel z) {
    for (size_t i = 0; i < layer.size(); ++i) {
      // The fifth and later channels of the layer have no component and take 0.0, not a repeat of
      // the four colours.
      if (layer[i] == z) return i < 4 ? colour[i] : 0.0f;
    }
    return colour[z - 1];  // R, G, B, A
  };
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    SCOPED_TRACE(getName(z));
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(target.row(z, 0)[c], expected_colour(z));  // phase 0 takes the colour
      EXPECT_EQ(target.row(z, 1)[c], test_card_sample(z, c, 1));
    }
  }
  forgetChannels();
}

TEST(Render, EmptyAndReversedSpansWriteNothing) {
  SlatfallNode node;
  std::unique_ptr<iophost::PlanarImage> source = test_card(0, 0, 4, 1);
  node.op().set_input(source.get());
  node.op().validate();
  float storage[4] = {7, 7, 7, 7};
  Row out(0, 4);
  out.set_external(Chan_Red, storage);
  // Row 0 would be coloured with the default 0.0, so any sample written by these three requests
  // would replace a 7 and show.
  node.op().get(0, 2, 2, ChannelSet(Chan_Red), out);
  node.op().get(0, 3, 1, ChannelSet(Chan_Red), out);
  node.op().get(0, 0, 4, ChannelSet(), out);
  for (float s : storage) EXPECT_EQ(s, 7.0f);
}

// The frame's top is exclusive, so INT_MAX itself is never a row. The highest one is INT_MAX - 1,
// and stepping past it still fits in an int.
TEST(Render, FrameAtTheTopOfTheRowRange) {
  SlatfallNode node;
  node.edit_color(-1, -2, -3, -4);
  std::unique_ptr<iophost::PlanarImage> source = test_card(0, INT_MAX - 3, 4, INT_MAX);
  node.op().set_input(source.get());
  node.op().validate();
  iophost::PlanarImage target(source->info());
  iophost::render_frame(node.op(), target, 4);
  // INT_MAX is 2 modulo 5: rows INT_MAX - 3 .. INT_MAX - 1 have phases 4, 0, 1.
  EXPECT_EQ(target.row(Chan_Red, INT_MAX - 3)[0], -1.0f);
  EXPECT_EQ(target.row(Chan_Red, INT_MAX - 2)[0], -1.0f);
  EXPECT_EQ(target.row(Chan_Red, INT_MAX - 1)[0], test_card_sample(Chan_Red, 0, INT_MAX - 1));
}

TEST(Render, WithoutAnInputRowsCopyBlack) {
  SlatfallNode node;
  node.edit_color(0.5f, 0.5f, 0.5f, 0.5f);
  node.op().validate();
  float storage[4] = {7, 7, 7, 7};
  Row out(0, 4);
  for (int y : {0, 1}) {  // phase 0 takes the colour, phase 1 copies the black input
    // The buffer is not refilled between the rows, so row 1 has to overwrite the 0.5 left by row 0
    // with black; a row that skipped writing would fail.
    out.set_external(Chan_Red, storage);
    node.op().get(y, 0, 4, ChannelSet(Chan_Red), out);
    for (float s : storage) EXPECT_EQ(s, y == 0 ? 0.5f : 0.0f);
  }
}

}  // namespace
}  // namespace slatfall_test
