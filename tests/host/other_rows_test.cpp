// SPDX-License-Identifier: Apache-2.0
// Nodes that read rows of their input other than the one they make, or that make less than
// their input's window, rendered by iophost as a still, a sequence, in bands and whole, on one
// thread and on many, each against a reference computed here from IN's samples.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iophost_run.h"

namespace iophost_test {
namespace {

// The sample of OUT's scan line s (from the top), column x, channel c, from IN's samples.
using Reference = std::function<float(const Picture& in, int x, int s, int c)>;

struct OtherRowsNode {
  const char* name;
  std::vector<std::string> sets;
  Reference expected;
};

// The nodes' rows count up from the bottom of the picture, scan lines down from its top: a row
// `n` rows higher is a scan line `n` less.
float vblur(const Picture& in, int x, int s, int c, int radius) {
  float sum = 0.0f;
  for (int dy = -radius; dy <= radius; ++dy) {
    const int line = std::min(in.spec.height - 1, std::max(0, s - dy));
    sum += in.at(x, line, c);
  }
  return sum / static_cast<float>(2 * radius + 1);
}

float row_shift(const Picture& in, int x, int s, int c, int shift) {
  const int line = s + shift;
  return line >= 0 && line < in.spec.height ? in.at(x, line, c) : 0.0f;
}

float far_row(const Picture& in, int x, int s, int c, int distance) {
  const int h = in.spec.height;
  const int row = h - 1 - s;
  const int far = (row + distance) % h;
  return in.at(x, s, c) + in.at(x, h - 1 - far, c);
}

// Inside the box the input, outside it black (the rows count up from the bottom).
float shrink_box(const Picture& in, int x, int s, int c) {
  const int h = in.spec.height, w = in.spec.width;
  return x >= 2 && x < w - 1 && s >= 2 && s <= h - 4 ? in.at(x, s, c) : 0.0f;
}

const OtherRowsNode kNodes[] = {
    {"VBlur",
     {"--set", "radius=2"},
     [](const Picture& in, int x, int s, int c) { return vblur(in, x, s, c, 2); }},
    {"RowShift",
     {"--set", "shift=5"},
     [](const Picture& in, int x, int s, int c) { return row_shift(in, x, s, c, 5); }},
    {"FarRow",
     {"--set", "distance=2500"},
     [](const Picture& in, int x, int s, int c) { return far_row(in, x, s, c, 2500); }},
    {"ShrinkBox", {}, shrink_box},
    {"NoInfo", {}, [](const Picture&, int, int, int) { return 0.0f; }},
};

struct HowRendered {
  const char* name;
  bool sequence;
  std::vector<std::string> options;
};

// A still of one part on many threads goes in bands, read, rendered and written at once; a
// sequence has several frames in flight, unless it is told to have one.
const HowRendered kWays[] = {
    {"still on one thread", false, {"--threads", "1"}},
    {"still in bands", false, {"--threads", "8"}},
    {"sequence, frames in flight", true, {"--threads", "8"}},
    {"sequence in bands", true, {"--threads", "8", "--frames-in-flight", "1"}},
};

void expect_as_referenced(const Picture& in, const Picture& out, const Reference& expected,
                          const std::string& what) {
  ASSERT_EQ(out.spec.width, in.spec.width) << what;
  ASSERT_EQ(out.spec.height, in.spec.height) << what;
  int wrong = 0;
  for (int s = 0; s < in.spec.height; ++s) {
    for (int x = 0; x < in.spec.width; ++x) {
      for (int c = 0; c < in.spec.nchannels; ++c) {
        const float want = expected(in, x, s, c);
        if (std::abs(out.at(x, s, c) - want) <= 1e-5f * std::max(1.0f, std::abs(want))) continue;
        if (++wrong <= 3) {
          ADD_FAILURE() << what << ": scan line " << s << ", column " << x << ", channel " << c
                        << ": " << out.at(x, s, c) << ", wanted " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

TEST(OtherRows, EveryNodeRendersAsItsReferenceEveryWay) {
  ScratchDir dir;
  // Tall enough for a row 2500 away and for many bands; float, so that samples go through whole.
  OIIO::ImageSpec spec(16, 3000, 3, OIIO::TypeFloat);
  const Picture still = write_test_picture(dir / "in.exr", spec);
  std::vector<Picture> frames;
  for (int f = 1; f <= 3; ++f) {
    frames.push_back(write_test_picture(dir / ("in." + std::to_string(f) + ".exr"), spec));
  }
  for (const OtherRowsNode& node : kNodes) {
    for (const HowRendered& way : kWays) {
      const std::string what = std::string(node.name) + ", " + way.name;
      std::vector<std::string> args = {"--plugin", OTHER_ROWS_MODULE, "render", node.name};
      if (way.sequence) {
        args.insert(args.end(), {dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-3"});
      } else {
        args.insert(args.end(), {dir / "in.exr", dir / "out.exr"});
      }
      args.insert(args.end(), node.sets.begin(), node.sets.end());
      args.insert(args.end(), way.options.begin(), way.options.end());
      const RunResult run = iophost(args);
      ASSERT_EQ(run.status, 0) << what << ": " << run.err;
      const bool keeps_its_window =
          std::string(node.name) != "ShrinkBox" && std::string(node.name) != "NoInfo";
      EXPECT_EQ(run.err.find("OUT keeps IN's window and channels, black where the node makes "
                             "nothing") == std::string::npos,
                keeps_its_window)
          << what << ": " << run.err;
      if (way.sequence) {
        for (int f = 1; f <= 3; ++f) {
          expect_as_referenced(frames[static_cast<size_t>(f - 1)],
                               read_picture(dir / ("out." + std::to_string(f) + ".exr")),
                               node.expected, what + ", frame " + std::to_string(f));
        }
      } else {
        expect_as_referenced(still, read_picture(dir / "out.exr"), node.expected, what);
      }
    }
  }
}

// The dry run validates the node at every frame as the render would: a farm is told at once of
// a job that can never work.
TEST(OtherRows, TheDryRunRefusesWhatTheNodeRefusesAtAnyFrame) {
  ScratchDir dir;
  for (int f = 1; f <= 3; ++f) {
    write_test_picture(dir / ("in." + std::to_string(f) + ".exr"),
                       OIIO::ImageSpec(8, 8, 3, OIIO::TypeFloat));
  }
  const auto vblur = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--plugin",       OTHER_ROWS_MODULE, "render",   "VBlur",
                                     dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-3"};
    args.insert(args.end(), more.begin(), more.end());
    return iophost(args);
  };
  const RunResult checked = vblur({"--expr", "radius=2-frame", "--dry-run"});
  EXPECT_EQ(checked.status, 1) << checked.err;
  EXPECT_NE(checked.err.find("node VBlur failed while rendering " + (dir / "out.3.exr") +
                             " (frame 3): radius must be 0 or more"),
            std::string::npos)
      << checked.err;
  EXPECT_EQ(names_in(dir / "").count("out.1.exr"), 0u);
  const RunResult rendered = vblur({"--expr", "radius=2-frame"});
  EXPECT_EQ(rendered.status, 1) << rendered.err;
  EXPECT_NE(rendered.err.find("radius must be 0 or more"), std::string::npos) << rendered.err;
  EXPECT_EQ(vblur({"--set", "radius=1", "--dry-run"}).status, 0);
}

}  // namespace
}  // namespace iophost_test
