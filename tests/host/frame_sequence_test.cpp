// Frame patterns in file names: what each frame's name is, and how many patterns a name holds.
#include <gtest/gtest.h>

#include "sequence/frame_sequence.h"

namespace iophost {
namespace {

TEST(FramePattern, NamesEachFrameAsHostsAndPrintfDo) {
  const struct {
    const char* pattern;
    long frame;
    const char* path;
    size_t patterns;
  } cases[] = {
      {"o.####.exr", 7, "o.0007.exr", 1},
      {"o.####.exr", -7, "o.-0007.exr", 1},  // the sign on top of the four digits
      {"o.%04d.exr", -7, "o.-007.exr", 1},   // printf counts the sign in the width
      {"o.%d.exr", 12, "o.12.exr", 1},
      {"o.#.exr", 12345, "o.12345.exr", 1},
      {"o.%%04d.exr", 1, "o.%04d.exr", 0},  // "%%" is a '%': no pattern
      {"grade_100%%.%04d.exr", 3, "grade_100%.0003.exr", 1},
      {"still.exr", 3, "still.exr", 0},
      {"o.####.####.exr", 1, "o.0001.0001.exr", 2},
      {"o.%04d.#.exr", 1, "o.0001.1.exr", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(frame_pattern_count(c.pattern), c.patterns);
    EXPECT_EQ(has_frame_pattern(c.pattern), c.patterns > 0);
    EXPECT_EQ(frame_path(c.pattern, c.frame), c.path);
  }
}

}  // namespace
}  // namespace iophost
