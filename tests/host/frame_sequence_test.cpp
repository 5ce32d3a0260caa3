// SPDX-License-Identifier: Apache-2.0
// Frame patterns in file names: what each frame's name is, and which patterns are refused.
#include <gtest/gtest.h>

#include "process/errors.h"
#include "sequence/frame_sequence.h"

namespace iophost {
namespace {

TEST(FramePattern, NamesEachFrameAsHostsAndPrintfDo) {
  const struct {
    const char* pattern;
    long frame;
    const char* path;
    bool is_pattern;
  } cases[] = {
      {"o.####.exr", 7, "o.0007.exr", true},
      {"o.####.exr", -7, "o.-0007.exr", true},  // the sign on top of the four digits
      {"o.%04d.exr", -7, "o.-007.exr", true},   // printf counts the sign in the width
      {"o.%d.exr", 12, "o.12.exr", true},
      {"o.#.exr", 12345, "o.12345.exr", true},
      {"o.##.exr", 123, "o.123.exr", true},  // a number wider than its pattern is whole
      {"o.%020d.exr", -9223372036854775807L, "o.-9223372036854775807.exr", true},
      {"o.%%04d.exr", 1, "o.%04d.exr", false},  // "%%" is a '%': no pattern
      {"grade_100%%.%04d.exr", 3, "grade_100%.0003.exr", true},
      {"still.exr", 3, "still.exr", false},
      // A directory's name is its own, '#', '%d' and "%%" included.
      {"take#2/plate.####.exr", 5, "take#2/plate.0005.exr", true},
      {"grade_100%done/v%%2/o.%03d.exr", 5, "grade_100%done/v%%2/o.005.exr", true},
      {"take#2/plate.exr", 5, "take#2/plate.exr", false},
      {"/a/%d/#/o.exr", 5, "/a/%d/#/o.exr", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_NO_THROW(check_frame_pattern(c.pattern, "IN"));
    EXPECT_EQ(has_frame_pattern(c.pattern), c.is_pattern);
    EXPECT_EQ(frame_path(c.pattern, c.frame), c.path);
  }
}

TEST(FramePattern, RefusesWhatNoSequenceOnDiskLooksLike) {
  const struct {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"o.####.####.exr", "OUT o.####.####.exr holds two frame patterns"},
      {"o.%04d.#.exr", "OUT o.%04d.#.exr holds two frame patterns"},
      {"o.%5d.exr", "OUT o.%5d.exr: %5d pads frame numbers with spaces; %05d pads them with zeros"},
      {"o.%021d.exr",
       "OUT o.%021d.exr: %021d is wider than a frame number (at most 20 characters)"},
      {"o.%999d.exr", "OUT o.%999d.exr: %999d is wider than a frame number"},
      {"o.%00000000001d.exr", "is wider than a frame number"},
      {"o.#####################.exr", "is wider than a frame number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    try {
      check_frame_pattern(c.pattern, "OUT");
      ADD_FAILURE() << "taken";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace iophost
