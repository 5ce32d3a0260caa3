// SPDX-License-Identifier: Apache-2.0
// Loading the module: silent, one node class, stamped by the SDK. Its own executable, so that
// the module is not loaded yet when the test starts.
#include <gtest/gtest.h>

#include <cstring>

#include "slatfall_credit.h"
#include "slatfall_node.h"

namespace slatfall_test {
namespace {

TEST(Load, IsSilentAndRegistersSlatfall) {
  ASSERT_EQ(DD::Image::Op::Description::find("Slatfall"), nullptr);
  testing::internal::CaptureStdout();
  const iophost::LoadedPlugin& plugin = slatfall_module();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  ASSERT_EQ(plugin.classes.size(), 1u);
  const DD::Image::Op::Description& d = *plugin.classes[0];
  EXPECT_STREQ(d.name, "Slatfall");
  EXPECT_STREQ(d.label, "Slatfall");
  EXPECT_STREQ(d.compiled, "Feb 18 2019 for 11.0v4");
  EXPECT_EQ(plugin.version, SLATFALL_VERSION);
  EXPECT_EQ(plugin.version, "1.0.0");  // the release's number, written out: change it with one
}

}  // namespace
}  // namespace slatfall_test
