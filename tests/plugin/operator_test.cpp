// SPDX-License-Identifier: Apache-2.0
// The operator's lifecycle: banner, texts, defaults, and what failures leave behind.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "DDImage/NukeWrapper.h"
#include "DDImage/Testing.h"
#include "slatfall_credit.h"
#include "slatfall_node.h"

namespace slatfall_test {
namespace {

// Checks what a Slatfall node prints, says and holds when new, and what is left when it is
// destroyed or cannot be built. The failure tests follow one pattern: note the count of live
// operator storage, arm a failure in the SDK's testing hooks, call the class's constructor
// directly, then compare the exception, the printed text and the count. The banner tells how far
// construction got, since it appears once the operator is built and before its wrapper is. The
// fixture resets the hooks after each test.
const char* const kBanner =
    "Slatfall (" SLATFALL_VERSION ") " SLATFALL_CREDIT_AUTHOR ", " SLATFALL_CREDIT_WEB "\n";

const char* const kHelp =
    "Create a Slatfall effect by creating blank lines within the given input image."
    "<br /><br /><b>Author:</b> " SLATFALL_CREDIT_AUTHOR_HTML
    "<br /><b>Version:</b> " SLATFALL_VERSION "<br /><b>Web:</b> " SLATFALL_CREDIT_WEB_HTML;

class Operator : public ::testing::Test {
 protected:
  // Fetches the description before the test body, so that anything the first call does stays out
  // of the output and storage counts measured there.
  void SetUp() override { slatfall_description(); }
  // GoogleTest runs this after a failed assertion too, so one test's hooks do not carry over to
  // the next.
  void TearDown() override { DD::Image::testing::reset(); }
};

TEST_F(Operator, EachNodePrintsOneBannerLine) {
  testing::internal::CaptureStdout();
  {
    SlatfallNode first(false);
    SlatfallNode second(false);
  }
  // The nodes are destroyed inside the block, before the capture ends, so this also shows that
  // destruction prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kBanner) + kBanner);
}

TEST_F(Operator, ClassAndHelpAreTheSameTextsForEveryNode) {
  SlatfallNode a, b;
  EXPECT_EQ(a.op().Class(), slatfall_description().name);
  EXPECT_EQ(b.op().Class(), slatfall_description().name);
  EXPECT_STREQ(a.op().node_help(), kHelp);
  // Compares pointers, not characters: both nodes have to return the very same string, where the
  // line above compares the text.
  EXPECT_EQ(a.op().node_help(), b.op().node_help());
  // The host holds the wrapper, which holds the operator.
  auto* wrapper = dynamic_cast<DD::Image::NukeWrapper*>(&a.op());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->wrapped()->Class(), slatfall_description().name);
}

TEST_F(Operator, NewNodeHoldsTheDefaultsAndAnEmptyTable) {
  SlatfallNode node;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(node.knob("color").value(i), 0.0);
  EXPECT_EQ(node.knob("size").value(), 5);
  EXPECT_EQ(node.knob("grow").value(), 0.0);
  EXPECT_EQ(node.knob("offset").value(), 0);
  EXPECT_EQ(node.knob("reverse").value(), 1.0);
  EXPECT_EQ(node.knob("even_distribution").value(), 1.0);
  // Uneven mode, stored with no change reported, reads the table as built: empty.
  node.store("even_distribution", 0);
  EXPECT_EQ(node.rows(-5, 15), "CCCCCCCCCCCCCCC");
  // The table marks no row in either request. Reverse, on by default, colours the unmarked rows,
  // hence all C above; with it off the same rows show the input.
  node.store("reverse", 0);
  EXPECT_EQ(node.rows(-5, 15), "IIIIIIIIIIIIIII");
}

TEST_F(Operator, DestroyingANodeReturnsAllItsStorage) {
  const size_t before = DD::Image::testing::live_op_storage();
  {
    SlatfallNode node;
    EXPECT_EQ(DD::Image::testing::live_op_storage(), before + 2);  // operator and wrapper
    node.edit("grow", 100);
    // With grow at 100 this reported change makes a table of 2000000 entries, so the node is
    // destroyed while it holds a large one.
    node.edit("size", 2000000);
    node.edit("even_distribution", 0);
    EXPECT_EQ(node.rows(0, 3), "III");  // table 0 .. 1999999: every row marked
  }
  EXPECT_EQ(DD::Image::testing::live_op_storage(), before);
}

TEST_F(Operator, FailedBaseConstructionLeavesNothing) {
  const size_t before = DD::Image::testing::live_op_storage();
  DD::Image::testing::fail_next_pixeliop_construction();
  DD::Image::Node handle("Slatfall1");
  testing::internal::CaptureStdout();
  // The base is constructed before the operator's own constructor body runs, so the banner has not
  // been printed when this failure arrives.
  EXPECT_THROW(slatfall_description().constructor(&handle), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(DD::Image::testing::live_op_storage(), before);
}

// The operator is built, then its wrapper fails: the host gets the failure, and the operator,
// whose banner is already printed, is destroyed with its storage.
TEST_F(Operator, FailedWrapperConstructionLeavesNothing) {
  const size_t before = DD::Image::testing::live_op_storage();
  DD::Image::testing::fail_next_wrapper_construction();
  DD::Image::Node handle("Slatfall1");
  testing::internal::CaptureStdout();
  EXPECT_THROW(slatfall_description().constructor(&handle), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kBanner);
  EXPECT_EQ(DD::Image::testing::live_op_storage(), before);
}

TEST_F(Operator, FailedStorageReachesTheHostAndLeavesNothing) {
  const size_t before = DD::Image::testing::live_op_storage();
  DD::Image::Node handle("Slatfall1");
  // With skip 0 nothing has been built yet. With skip 1 the operator exists and has printed its
  // banner, and has to be destroyed when the wrapper gets no storage.
  for (unsigned skip : {0u, 1u}) {  // the operator's storage, then the wrapper's
    SCOPED_TRACE(skip);
    DD::Image::testing::fail_op_allocation(skip);
    testing::internal::CaptureStdout();
    EXPECT_THROW(slatfall_description().constructor(&handle), std::bad_alloc);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, skip == 0 ? "" : kBanner);
    EXPECT_EQ(DD::Image::testing::live_op_storage(), before);
  }
}

}  // namespace
}  // namespace slatfall_test
