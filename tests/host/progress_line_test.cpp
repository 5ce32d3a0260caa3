// SPDX-License-Identifier: Apache-2.0
// The progress bar's line: never wider than the terminal, its count beside its own frame, its
// fill moved by the run alone; and what it shows as a run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sequence/progress_estimate.h"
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
      p.fraction = 12.5 / 48;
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
  p.fraction = 9.0 / 48;
  p.frame = 9;
  p.out = "out.0009.exr";
  EXPECT_EQ(progress_line(p, 100),
            "[######                        ] 9/48  wrote frame 9: out.0009.exr");
  EXPECT_EQ(progress_line(p, 80), "[####                ] 9/48  wrote frame 9: out.0009.exr");
  p.seconds_left = 83;
  p.rendering = true;
  p.frame = 10;
  p.out = "out.0010.exr";
  EXPECT_EQ(progress_line(p, 50), "9/48  1:23 left  rendering frame 10: out.0010.exr");
  EXPECT_EQ(progress_line(p, 48), "9/48  1:23 left  rendering frame 10: ...010.exr");
  EXPECT_EQ(progress_line(p, 40), "9/48  1:23 left  rendering frame 10: ");
}

// The bar of a width is the same whatever the text beside it says: the time left coming and
// going, rendering or wrote, a frame number or a name of any length.
TEST(ProgressLine, TheBarsWidthFollowsTheTerminalAlone) {
  for (int columns = 20; columns <= 200; ++columns) {
    SCOPED_TRACE(columns);
    std::vector<std::string> bars;
    for (long left : {-1L, 5L, 6000L}) {
      for (bool rendering : {false, true}) {
        for (const char* out : {"o.exr", "/a/very/long/path/to/the/renders/out.0014.exr"}) {
          Progress p;
          p.done = 7;
          p.frames = 1000;
          p.fraction = 0.5;
          p.seconds_left = left;
          p.frame = rendering ? 123456 : 7;
          p.out = out;
          p.rendering = rendering;
          const std::string line = progress_line(p, columns);
          bars.push_back(line[0] == '[' ? line.substr(0, line.find(']') + 1) : "");
        }
      }
    }
    EXPECT_EQ(std::count(bars.begin(), bars.end(), bars.front()), long(bars.size()))
        << bars.front();
  }
}

// A run of 48 frames of 35 ms each, two in flight, after 0.4 s of start-up: the frame rendered
// ahead of the one put in place reports a small share, and the first rows come while little of
// the run is done.
TEST(ProgressEstimate, FillsForwardOnlyAndTellsNoTimeThatTheRunBelies) {
  ProgressEstimate estimate(48);
  double last_fraction = 0, most_left = 0, t = 0.4;
  long finished = 0;
  const auto update = [&](double share) {
    estimate.update(t, finished, 0, share);
    EXPECT_GE(estimate.fraction(), last_fraction) << "at " << t;
    last_fraction = estimate.fraction();
    most_left = std::max(most_left, static_cast<double>(estimate.seconds_left()));
  };
  for (int frame = 0; frame < 48; ++frame) {
    for (double share = 0.02; share < 1; share += 0.2) {
      t += 0.007;
      update(share);
    }
    if (frame > 0) {
      ++finished;  // the one before is put in place while this one renders on
      update(0.1);
    }
  }
  finished = 48;
  update(0);
  EXPECT_DOUBLE_EQ(estimate.fraction(), 1.0);
  EXPECT_EQ(estimate.seconds_left(), -1);
  // The whole run took 2.1 s: never more than that is left.
  EXPECT_LE(most_left, 2);
  EXPECT_GT(most_left, 0);
}

TEST(ProgressEstimate, SkippedFramesAreNoMeasureOfTheTimeLeft) {
  ProgressEstimate estimate(100);
  estimate.update(0.01, 50, 50, 0);  // half the run was there already
  EXPECT_EQ(estimate.seconds_left(), -1);
  for (long finished = 51; finished <= 60; ++finished) {
    estimate.update(0.01 + 0.5 * static_cast<double>(finished - 50), finished, 50, 0);
  }
  // 40 frames of half a second each are left.
  EXPECT_NEAR(static_cast<double>(estimate.seconds_left()), 20, 2);
}

}  // namespace
}  // namespace iophost
