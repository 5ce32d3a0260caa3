// SPDX-License-Identifier: Apache-2.0
// A render farm's address-space limit (`ulimit -v`): a render succeeds, or fails with one line
// and no temporary file; never a signal or a hang.
#include <gtest/gtest.h>

#include "iophost_run.h"

namespace iophost_test {
namespace {

TEST(AddressSpaceLimit, ARenderSucceedsOrSaysWhyInOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for itself";
#endif
  ScratchDir dir;
  write_test_picture(dir / "k4.exr", OIIO::ImageSpec(3840, 2160, 4, OIIO::TypeHalf));
  for (int f = 1; f <= 3; ++f) {
    write_test_picture(dir / ("k2." + std::to_string(f) + ".exr"),
                       OIIO::ImageSpec(2048, 1080, 4, OIIO::TypeHalf));
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    long kib;
    bool renders;  // else it may render or fail
  } cases[] = {
      // Each failed with a signal or hung when every thread reserved an allocation arena.
      {"4K at 2.5 GB", {"render", "Slatfall", dir / "k4.exr", dir / "o4.exr"}, 2441406, true},
      {"2K sequence at 2 GB",
       {"render", "Slatfall", dir / "k2.#.exr", dir / "o2.#.exr", "--frames", "1-3"},
       1953125,
       true},
      // About as little as a 4K frame takes: it depends on the machine's cores which way it goes.
      {"4K at 0.6 GB", {"render", "Slatfall", dir / "k4.exr", dir / "small.exr"}, 585937, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run =
        iophost(c.args, "ulimit -v " + std::to_string(c.kib) + "; exec timeout -s KILL 120");
    if (c.renders || run.status == 0) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(std::filesystem::exists(
          c.args[3].find('#') == std::string::npos ? c.args[3] : dir / "o2.3.exr"));
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err.rfind("iophost: error: cannot ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_FALSE(std::filesystem::exists(c.args[3]));
    }
    for (const std::string& name : names_in(dir / "")) {
      EXPECT_EQ(name.find(".iophost-"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace iophost_test
