// SPDX-License-Identifier: Apache-2.0
// The progress bar's line: never wider than the terminal, and its count beside its own frame.
#include <gtest/gtest.h>

#include "sequence/progress_line.h"

namespace iophost {
namespace {

size_t columns_of(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(ProgressLine, FitsEveryWidthAndShortensThePathFromTheLeft) {
  const std::string long_path =
      "/studio/projects/blinds/shots/sq010/sh0420/comp/v012/renders/out.0014.exr";
  for (const std::string& out :
       {std::string("out.0014.exr"), long_path, std::string("/é/ü/ñ/ø/") + long_path}) {
    for (int columns = 1; columns <= 200; ++columns) {
      SCOPED_TRACE(out + " at " + std::to_string(columns));
      Progress p;
      p.done = 12;
      p.frames = 48;
      p.share = 0.5;
      p.seconds_left = 21;
      p.frame = 14;
      p.out = out;
      p.rendering = true;
      const std::string line = progress_line(p, columns);
      EXPECT_LE(columns_of(line), static_cast<size_t>(std::max(columns, 20) - 1)) << line;
      // The name keeps its end: the frame's own number.
      if (columns >= 60) {
        EXPECT_NE(line.find("rendering frame 14: "), std::string::npos) << line;
        EXPECT_NE(line.find("out.0014.exr"), std::string::npos) << line;
      }
    }
  }
}

TEST(ProgressLine, SaysWhatItShows) {
  Progress p;
  p.done = 9;
  p.frames = 48;
  p.frame = 9;
  p.out = "out.0009.exr";
  EXPECT_EQ(progress_line(p, 80),
            "[######                        ] 9/48  wrote frame 9: out.0009.exr");
  p.seconds_left = 83;
  p.rendering = true;
  p.frame = 10;
  p.out = "out.0010.exr";
  EXPECT_EQ(progress_line(p, 50), "9/48  1:23 left  rendering frame 10: out.0010.exr");
  EXPECT_EQ(progress_line(p, 48), "9/48  1:23 left  rendering frame 10: ...010.exr");
  EXPECT_EQ(progress_line(p, 40), "9/48  1:23 left  rendering frame 10: ");
}

}  // namespace
}  // namespace iophost
