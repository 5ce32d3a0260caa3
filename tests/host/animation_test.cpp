// SPDX-License-Identifier: Apache-2.0
// Animated knobs end to end: keys, curves and expressions over runs of frames, frame lists,
// resumption and the per-frame report.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "expected_rows.h"

namespace iophost_test {
namespace {

// Runs the iophost command on a small picture and checks the frames it leaves on disk, its exit
// status and its messages on the error stream. The expected values are worked out separately:
// curve() and rounded() interpolate the keys, the results go into a plain::Params, and
// expect_rendered compares the written picture with what those parameters give. The fixture
// supplies a scratch directory with the input card in it, the output pattern, and render(), which
// runs a frame list. Tests with several cases share that directory, so what one case leaves there
// is still present for the next unless it is removed or overwritten.
enum class Shape { kLinear, kSmooth, kStep };

// A curve through (f0, v0) and (f1, v1) that holds its ends.
double curve(long frame, long f0, double v0, long f1, double v1, Shape shape) {
  // These two returns leave t strictly between 0 and 1 below, and they keep f1 - f0 from being a
  // zero divisor, since equal key frames always take one of them.
  if (frame <= f0) return v0;
  if (frame >= f1) return v1;
  double t = static_cast<double>(frame - f0) / static_cast<double>(f1 - f0);
  // Step holds the first value right up to the second key; frame f1 itself has already returned v1
  // above.
  if (shape == Shape::kStep) return v0;
  // Eases in and out: a quarter of the way, t = 0.25 becomes 0.0625 * 2.5 = 0.15625, while the
  // midpoint stays at 0.5.
  if (shape == Shape::kSmooth) t = t * t * (3 - 2 * t);
  return v0 + (v1 - v0) * t;
}

int rounded(double v) {
  return static_cast<int>(std::round(v));
}  // halves away from zero

// In with(), the first four arguments are the colour, the fifth is size, the sixth grow and the
// last even_distribution, as the cases below use them.
plain::Params defaults() {
  return with(0, 0, 0, 0, 5, 0, 0, true, true);
}

plain::Params grey(float c) {
  return with(c, c, c, c, 5, 0, 0, true, true);
}

class Animation : public ::testing::Test {
 protected:
  // Must stay declared before card and out, whose initialisers use it; members are initialised in
  // declaration order.
  ScratchDir dir;
  std::string card = dir / "card.exr", out = dir / "out.####.exr";
  Picture in;

  // The 6 by 30 size is relied on by the width and height expression and by the window message in
  // the skip test.
  void SetUp() override {
    in = write_test_picture(card, OIIO::ImageSpec(6, 30, 4, OIIO::TypeFloat));
  }

  // Takes the number already padded as the #### pattern writes it: four digits, with a minus sign
  // in front for negative frames ("-0002").
  std::string out_at(const std::string& number) const { return dir / ("out." + number + ".exr"); }

  RunResult render(std::vector<std::string> options, const std::string& frames) {
    std::vector<std::string> args = {"render", "Slatfall", card, out, "--frames", frames};
    args.insert(args.end(), options.begin(), options.end());
    return iophost(args);
  }

  // Lists everything in the directory but the card, so a leftover temporary file would show up in
  // a comparison too.
  std::set<std::string> outputs() const {
    std::set<std::string> names = names_in(dir / "");
    names.erase("card.exr");
    return names;
  }
};

struct AnimationCase {
  const char* name;
  std::vector<std::string> options;
  std::function<plain::Params(long frame)> expected;
};

TEST_F(Animation, EachFrameTakesItsCurveOrExpression) {
  const std::vector<std::string> colour_keys = {"--key", "color@1=0", "--key", "color@5=1"};
  auto colour_case = [&](const char* name, const char* shape, Shape s) {
    // A copy, so that one case's --interp does not reach the next. A null shape leaves the option
    // out, which is how the default interpolation is tested.
    std::vector<std::string> options = colour_keys;
    if (shape) options.insert(options.end(), {"--interp", std::string("color=") + shape});
    // The inner lambda captures s by value because it is called long after colour_case has
    // returned.
    return AnimationCase{name, options,
                         [s](long f) { return grey(static_cast<float>(curve(f, 1, 0, 5, 1, s))); }};
  };
  const AnimationCase cases[] = {
      colour_case("colour, linear by default", nullptr, Shape::kLinear),
      colour_case("colour, smooth", "smooth", Shape::kSmooth),
      colour_case("colour, step", "step", Shape::kStep),
      {"integer rounds halves away from zero",
       {"--key", "offset@1=0", "--key", "offset@5=3"},
       [](long f) {
         plain::Params p = defaults();
         // Frame 3 is the telling one: halfway from 0 to 3 is 1.5, which must become 2.
         p.offset = rounded(curve(f, 1, 0, 5, 3, Shape::kLinear));
         return p;
       }},
      {"negative integer rounds away from zero too",
       {"--key", "offset@1=0", "--key", "offset@3=-3", "--interp", "offset=linear"},
       [](long f) {
         plain::Params p = defaults();
         // Frame 2 gives -1.5 and must become -2; rounding halves upward would give -1.
         p.offset = rounded(curve(f, 1, 0, 3, -3, Shape::kLinear));
         return p;
       }},
      {"boolean takes the last key at or before the frame",
       {"--key", "reverse@1=on", "--key", "reverse@3=off"},
       [](long f) {
         plain::Params p = defaults();
         // Frame 0 lies before the first key and takes that key's value, on.
         p.reverse = f < 3;
         return p;
       }},
      {"uneven table follows an animated grow",
       {"--set", "even_distribution=false", "--set", "size=10", "--key", "grow@1=0", "--key",
        "grow@5=100"},
       [](long f) {
         // Grow rises by 25 a frame from frame 1, so frame 2 has 25 and frames 5 and 6 both have
         // 100.
         return with(0, 0, 0, 0, 10, static_cast<float>(curve(f, 1, 0, 5, 100, Shape::kLinear)), 0,
                     true, false);
       }},
      {"uneven table follows an animated size",
       {"--set", "even_distribution=false", "--set", "grow=50", "--key", "size@0=4", "--key",
        "size@6=16"},
       [](long f) {
         // Size rises by 2 a frame, from 4 at frame 0 to 16 at frame 6.
         return with(0, 0, 0, 0, rounded(curve(f, 0, 4, 6, 16, Shape::kLinear)), 50, 0, true,
                     false);
       }},
      {"integer expression",
       {"--expr", "offset=frame*2"},
       [](long f) {
         plain::Params p = defaults();
         p.offset = static_cast<int>(2 * f);
         return p;
       }},
      {"colour expression, four components",
       {"--expr", "color=frame/8, 0.5, frame % 3, 1"},
       [](long f) {
         return with(static_cast<float>(static_cast<double>(f) / 8), 0.5f,
                     static_cast<float>(f % 3), 1, 5, 0, 0, true, true);
       }},
      // The run is frames 0 to 6, and the card 6 by 30.
      {"expression of the run's frames and the input's size",
       {"--expr", "offset=last_frame - first_frame + width + height + frame"},
       [](long f) {
         plain::Params p = defaults();
         p.offset = static_cast<int>(6 - 0 + 6 + 30 + f);
         return p;
       }},
      {"boolean expression, non-zero is on",
       {"--expr", "reverse=frame % 2"},
       [](long f) {
         plain::Params p = defaults();
         p.reverse = f % 2 != 0;
         return p;
       }},
  };
  for (const AnimationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = render(c.options, "0-6");
    ASSERT_EQ(run.status, 0) << run.err;
    for (long f = 0; f <= 6; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      // A fixed "000" prefix is enough only because the run's frames have a single digit.
      expect_rendered(in, read_picture(out_at("000" + std::to_string(f))), c.expected(f));
    }
  }
}

TEST_F(Animation, SingleRenderIsAtTheFrameGiven) {
  const std::vector<std::string> keys = {"--key", "offset@1=0", "--key", "offset@11=10"};
  // A null frame omits --frame and expects the value of the first key; frame 6 is halfway between
  // the keys, hence 5. The first pair spells out its type so that the list's element type can be
  // deduced.
  for (const auto& [frame, offset] : {std::pair<const char*, int>{nullptr, 0}, {"6", 5}}) {
    std::vector<std::string> args = {"render", "Slatfall", card, dir / "still.exr"};
    args.insert(args.end(), keys.begin(), keys.end());
    if (frame) args.insert(args.end(), {"--frame", frame});
    const RunResult run = iophost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    plain::Params p = defaults();
    p.offset = offset;
    expect_rendered(in, read_picture(dir / "still.exr"), p);
  }
}

TEST_F(Animation, FrameListsRenderTheirFramesInOrder) {
  const struct {
    const char* list;
    std::vector<std::string> frames;  // as OUT names them, in the order rendered
  } cases[] = {
      {"1-5x2", {"0001", "0003", "0005"}},
      {"3,1", {"0003", "0001"}},
      {"7", {"0007"}},
      {"-2--1,2", {"-0002", "-0001", "0002"}},
      {"1-10x4,20", {"0001", "0005", "0009", "0020"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const RunResult run = render({"--expr", "offset=frame"}, c.list);
    ASSERT_EQ(run.status, 0) << run.err;
    // A set loses the order, so the order is checked through the "(i/n)" counter that the log
    // prints with each path.
    std::set<std::string> expected;
    std::string log;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      expected.insert("out." + c.frames[i] + ".exr");
      log += "(" + std::to_string(i + 1) + "/" + std::to_string(c.frames.size()) +
             "): " + out_at(c.frames[i]);
      EXPECT_NE(run.err.find(log), std::string::npos) << run.err;
      log.clear();
    }
    EXPECT_EQ(outputs(), expected);
    for (const std::string& number : c.frames) {
      plain::Params p = defaults();
      // stoi reads base 10, so leading zeros do no harm: "0009" is 9 and "-0002" is -2.
      p.offset = std::stoi(number);
      expect_rendered(in, read_picture(out_at(number)), p);
      // Clears the way for the next list, whose outputs() must hold its own frames alone.
      std::filesystem::remove(out_at(number));
    }
  }
}

TEST_F(Animation, ReportsEachFrameOnALineUnlessQuiet) {
  RunResult run = render({}, "1-3");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.err);
  int count = 0;
  // The count is tested before getline, so the loop ends without consuming the summary line that
  // is read below.
  for (std::string line; count < 3 && std::getline(lines, line); ++count) {
    const std::string f = std::to_string(count + 1);
    // "iophost: frame 2 (2/3): OUT, 0.01 s from read to in place"
    const std::string head = "iophost: frame " + f + " (" + f + "/3): " + out_at("000" + f) + ", ";
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    const std::string seconds = line.substr(head.size());
    const std::string tail = " s from read to in place";
    // Guards the unsigned subtractions that follow, which would wrap round on a shorter line.
    ASSERT_GT(seconds.size(), tail.size()) << line;
    EXPECT_EQ(seconds.substr(seconds.size() - tail.size()), tail) << line;
    // The tail starts with a space, so the first character that is neither digit nor point must be
    // where the tail begins.
    EXPECT_EQ(seconds.find_first_not_of("0123456789."), seconds.size() - tail.size()) << line;
    // For "0.01" the tail starts at 4 and the point must be at 4 - 3 = 1.
    EXPECT_EQ(seconds.find('.'), seconds.size() - tail.size() - 3) << line;  // two decimals
  }
  EXPECT_EQ(count, 3);
  // And one line for the run: its frames, the time they took and the memory.
  std::string summary, more;
  std::getline(lines, summary);
  EXPECT_EQ(summary.rfind("iophost: 3 frames in ", 0), 0u) << run.err;
  EXPECT_NE(summary.find(" s wall time: 3 written; peak memory "), std::string::npos) << run.err;
  EXPECT_EQ(summary.substr(summary.size() - 3), " MB") << run.err;
  EXPECT_FALSE(std::getline(lines, more)) << run.err;

  run = render({"--quiet"}, "4-6");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::exists(out_at("0006")));
}

// Only a complete OUT is skipped: one that opens with the parts, windows and channels the render
// would give it, and whose last scan lines are there. The others are rendered again, with a line.
TEST_F(Animation, SkipExistingLeavesCompleteFramesAlone) {
  // Made with size=3, unlike the default 5 of the runs below, so a frame that was skipped can be
  // told from one rendered again.
  ASSERT_EQ(iophost({"render", "Slatfall", card, out_at("0002"), "--set", "size=3"}).status, 0);
  const std::string complete = read_bytes(out_at("0002"));
  write_test_picture(dir / "wide.exr", OIIO::ImageSpec(7, 30, 4, OIIO::TypeFloat));
  const struct {
    const char* name;
    std::string bytes;
    const char* said;  // null: skipped
  } cases[] = {
      {"complete", complete, nullptr},
      {"zero bytes", "", "it does not open as a picture"},
      {"cut short", complete.substr(0, complete.size() - 40), "it is cut short"},
      {"a third of it", complete.substr(0, complete.size() / 3), "it does not open as a picture"},
      {"another size", read_bytes(dir / "wide.exr"), "its data window is 7x30+0+0, not 6x30+0+0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets frame 2 for each case. Frames 1 and 3 stay from the case before, so only the first
    // case starts without them.
    write_bytes(out_at("0002"), c.bytes);
    const RunResult run = render({"--skip-existing"}, "1-3");
    ASSERT_EQ(run.status, 0) << run.err;
    if (!c.said) {
      EXPECT_EQ(read_bytes(out_at("0002")), complete);
      EXPECT_NE(run.err.find("frame 2 (2/3): " + out_at("0002") + " exists, skipped"),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_NE(run.err.find("iophost: " + out_at("0002") + " exists, but " + c.said +
                             ": rendered again\n"),
                std::string::npos)
          << run.err;
      expect_rendered(in, read_picture(out_at("0002")), defaults());
    }
    expect_rendered(in, read_picture(out_at("0001")), defaults());
    expect_rendered(in, read_picture(out_at("0003")), defaults());
  }
}

TEST_F(Animation, ExpressionOutOfRangeStopsAtItsFrameAndKeepsEarlierOnes) {
  const struct {
    const char* expression;
    const char* said;
  } cases[] = {
      {"offset=1/(frame-2)",
       "knob offset: expression '1/(frame-2)' gives inf at frame 2, which is no integer"},
      {"size=(frame-1)*3e9",
       "knob size: expression '(frame-1)*3e9' gives 3e+09 at frame 2, which does not fit in "
       "a 32-bit integer"},
      {"reverse=frame > 1 ? 0/0 : 1",
       "knob reverse: expression 'frame > 1 ? 0/0 : 1' gives nan at frame 2, which is neither "
       "true nor false"},
      {"color=frame > 1 ? frame/0 : 0",
       "knob color: expression 'frame > 1 ? frame/0 : 0' gives inf at frame 2, which is not a "
       "finite number"},
      {"grow=frame > 1 ? 0/0 : 0",
       "knob grow: expression 'frame > 1 ? 0/0 : 0' gives nan at frame 2, which is not a finite "
       "number"},
      {"grow=(frame-1)*1e39",
       "knob grow: expression '(frame-1)*1e39' gives 1e+39 at frame 2, which does not fit in a "
       "32-bit float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const RunResult run = render({"--expr", c.expression}, "1-3");
    EXPECT_EQ(run.status, 1);
    // The leading newline requires the error to start a line of its own, after earlier output.
    EXPECT_NE(run.err.find("\niophost: error: " + std::string(c.said) + "\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(outputs(), std::set<std::string>{"out.0001.exr"});  // and no temporary file
    // Without this, the next case could pass on a first frame it had not written itself.
    std::filesystem::remove(out_at("0001"));
  }
}

}  // namespace
}  // namespace iophost_test
