// SPDX-License-Identifier: Apache-2.0
// The panel: six knobs as declared, their layout, and what reported changes do.
#include <gtest/gtest.h>

#include <vector>

#include "slatfall_node.h"

using DD::Image::Knob;

namespace slatfall_test {
namespace {

// The host's flag values, as plug-ins built against any SDK of this version see them.
const Knob::FlagMask kDisabled = 0x80, kStartLine = 0x1000;

struct KnobRow {
  const char* name;
  const char* label;  // null: none
  Knob::Kind kind;
  bool ranged;
  double min, max;
  std::vector<Knob::FlagCall> flag_calls;
  int line;
  const char* tooltip;
};

TEST(Panel, DeclaresTheSixKnobsInOrder) {
  const KnobRow expected[] = {
      {"color", nullptr, Knob::COLOR, true, 0.0, 4.0, {}, 1, "Color to assign to the blinds"},
      {"size", "size", Knob::INT, false, 0, 0, {}, 2, "The size of the blinds."},
      {"grow",
       "grow",
       Knob::FLOAT,
       true,
       0.0,
       100.0,
       {{true, kDisabled}, {false, kStartLine}},
       2,
       "Grow the blinds by an additional value. Must be in non even distribution mode."},
      {"offset",
       "offset",
       Knob::INT,
       true,
       0.0,
       10.0,
       {{false, kStartLine}},
       2,
       "Offset the blinds by the given value."},
      {"reverse",
       "reverse",
       Knob::BOOL,
       false,
       0,
       0,
       {{true, kStartLine}},
       3,
       "Reverse the sections between image and blinds."},
      {"even_distribution",
       "even distribution",
       Knob::BOOL,
       false,
       0,
       0,
       {},
       3,
       "If turned on, the distance between blind and underlying image stays the same. If turned "
       "off, you can use the grow slider to change the size of the blinds. Use the reverse "
       "checkbox to reverse the image and blinds."},
  };
  SlatfallNode node;
  const DD::Image::Knob_Closure& panel = *node.op().panel();
  // The operator's six, then the four that the host's wrapper gives every node.
  ASSERT_EQ(panel.size(), 10u);
  const char* const wrapper[] = {"channels", "mask_channel", "invert_mask", "mix"};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ((panel.at(i)->flags() & Knob::WRAPPER) != 0, i >= 6) << i;
    if (i >= 6) {
      EXPECT_STREQ(panel.at(i)->name(), wrapper[i - 6]);
    }
  }
  for (size_t i = 0; i < 6; ++i) {
    const KnobRow& want = expected[i];
    const Knob& k = *panel.at(i);
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(k.name(), want.name);
    if (want.label) {
      EXPECT_STREQ(k.label(), want.label);
    } else {
      EXPECT_EQ(k.label(), nullptr);
    }
    EXPECT_EQ(k.kind(), want.kind);
    EXPECT_EQ(k.has_range(), want.ranged);
    if (want.ranged) {
      EXPECT_EQ(k.range().min, want.min);
      EXPECT_EQ(k.range().max, want.max);
      // The range does not limit the value: other tests give grow -50 and offset INT_MIN.
      EXPECT_FALSE(k.range().enforced);
    }
    ASSERT_EQ(k.flag_calls().size(), want.flag_calls.size());
    for (size_t c = 0; c < want.flag_calls.size(); ++c) {
      EXPECT_EQ(k.flag_calls()[c].set, want.flag_calls[c].set);
      EXPECT_EQ(k.flag_calls()[c].mask, want.flag_calls[c].mask);
    }
    EXPECT_EQ(panel.line_of(i), want.line);
    EXPECT_STREQ(k.tooltip(), want.tooltip);
    // Of the operator's knobs only grow starts disabled, matching the even distribution that is on
    // by default.
    EXPECT_EQ(k.enabled(), !k.is("grow"));
  }
}

TEST(Panel, GrowStartsDisabledWhateverTheStoredMode) {
  SlatfallNode node;
  node.store("even_distribution", 0);
  // The stored mode is uneven, but no change has been reported, and it is the report that enables
  // grow. Making the panel applies the declared disabled flag again.
  node.op().make_panel();  // the panel made again, as when a saved node is opened
  EXPECT_FALSE(node.knob("grow").enabled());
}

TEST(KnobChanged, DistributionModeEnablesGrowAndLeavesTheTable) {
  SlatfallNode node;
  node.edit("grow", 50);
  // The table gets size * grow / 100 entries from 0 up, here 10 * 50 / 100 = 5. It is built
  // although the node is still in even mode, which does not read it.
  node.edit("size", 10);
  node.store("reverse", 0);
  EXPECT_EQ(node.edit("even_distribution", 0), 1);
  EXPECT_TRUE(node.knob("grow").enabled());
  EXPECT_EQ(node.rows(0, 10), "CCCCCIIIII");
  EXPECT_EQ(node.edit("even_distribution", 1), 1);
  EXPECT_FALSE(node.knob("grow").enabled());
  // Stored without a report, so the rows below come from the table as it was before the two mode
  // changes.
  node.store("even_distribution", 0);
  EXPECT_EQ(node.rows(0, 10), "CCCCCIIIII");
}

// Either knob's report rebuilds the table from both values. A product of zero or less leaves it
// empty, as with size 10 and grow -50; two negatives cancel, so -10 and -50 mark rows 0 to 4 as 10
// and 50 do.
TEST(KnobChanged, GrowAndSizeRebuildTheTable) {
  const struct {
    const char* reported;
    double size, grow;
    const char* rows_0_to_9;  // uneven mode, reverse off: C marks a table entry
  } cases[] = {
      {"grow", 10, 50, "CCCCCIIIII"},   {"size", 10, 50, "CCCCCIIIII"},
      {"grow", 5, 0, "IIIIIIIIII"},     {"size", 0, 50, "IIIIIIIIII"},
      {"grow", -10, 50, "IIIIIIIIII"},  {"size", 10, -50, "IIIIIIIIII"},
      {"size", -10, -50, "CCCCCIIIII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reported << ": size " << c.size << ", grow " << c.grow);
    SlatfallNode node;
    node.store("size", c.size);
    node.store("grow", c.grow);
    // Both values are stored already, so this edit repeats one of them and adds a single report,
    // from the knob under test.
    EXPECT_EQ(node.edit(c.reported, c.reported[0] == 'g' ? c.grow : c.size), 1);  // in even mode
    node.store("even_distribution", 0);
    node.store("reverse", 0);
    EXPECT_EQ(node.rows(0, 10), c.rows_0_to_9);
    // The rebuild does not write back a corrected size: a knob at -10 still reads -10.
    EXPECT_EQ(node.knob("size").value(), c.size);
  }
}

TEST(KnobChanged, OtherKnobsChangeNothing) {
  SlatfallNode node;
  node.store("size", 10);
  node.store("grow", 50);
  node.store("even_distribution", 0);
  node.store("reverse", 0);
  EXPECT_EQ(node.rows(0, 10), "IIIIIIIIII");  // no rebuild reported yet: empty table
  EXPECT_EQ(node.edit("offset", 0), 1);
  EXPECT_EQ(node.edit("reverse", 0), 1);
  EXPECT_EQ(node.edit_color(-1, -2, -3, -4), 1);
  Knob foreign(Knob::BOOL, nullptr, "disable", "disable");  // one the host adds itself
  // The operator has to accept a report from a knob that it did not declare, with the same result
  // as for its own.
  EXPECT_EQ(node.op().knob_changed(&foreign), 1);
  // Had one of these reports rebuilt the table, size 10 and grow 50 would give CCCCCIIIII here.
  EXPECT_EQ(node.rows(0, 10), "IIIIIIIIII");
  // The stored mode is uneven, but its change was never reported, so grow is still disabled.
  EXPECT_FALSE(node.knob("grow").enabled());
}

}  // namespace
}  // namespace slatfall_test
