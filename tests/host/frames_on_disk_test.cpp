// SPDX-License-Identifier: Apache-2.0
// A sequence's frames as its files on disk give them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sequence/frames_on_disk.h"

namespace iophost {
namespace {

class FramesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "frames-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern + "/take#2";  // a '#' of a folder is the folder's own
    std::filesystem::create_directory(dir);
    for (const char* name :
         {"v2_in.0001.exr", "v2_in.0002.exr", "v2_in.0004.exr", "v2_in.-0003.exr",
          "v2_in.12345.exr", "v2_in.1.exr", "v2_in.003.exr", "v2_in.0005.exr.iophost-AbC123",
          "v2_in.0006.tif", "neg.-012.exr", "neg.007.exr"}) {
      std::ofstream(dir + "/" + name) << "x";
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
  }
  std::string dir;
};

TEST_F(FramesOnDisk, NamesPaddedAsThePatternPadsThem) {
  // #### takes 0001 and -0003 and a number wider than four digits; not 1, nor 003.
  EXPECT_EQ(frames_on_disk(dir + "/v2_in.####.exr"), (std::vector<long>{-3, 1, 2, 4, 12345}));
  EXPECT_EQ(frames_on_disk(dir + "/v2_in.#.exr"), (std::vector<long>{1, 12345}));
  // printf counts the sign in the width: -012 is %04d's, 007 is %03d's.
  EXPECT_EQ(frames_on_disk(dir + "/neg.%04d.exr"), (std::vector<long>{-12}));
  EXPECT_EQ(frames_on_disk(dir + "/neg.%03d.exr"), (std::vector<long>{7}));
  EXPECT_TRUE(frames_on_disk(dir + "/other.####.exr").empty());
}

TEST(FrameListText, RunsBecomeRangesAndGapsAreNamed) {
  const struct {
    std::vector<long> frames;
    const char* list;
    const char* missing;
  } cases[] = {
      {{1, 2, 3, 4}, "1-4", ""},
      {{1, 2, 4, 7, 8, 9}, "1-2,4,7-9", "3,5-6"},
      {{-3, -2, 0}, "-3--2,0", "-1"},
      {{5}, "5", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_list_text(c.frames), c.list);
    EXPECT_EQ(missing_frames(c.frames), c.missing);
  }
}

}  // namespace
}  // namespace iophost
