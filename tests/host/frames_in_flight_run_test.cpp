// SPDX-License-Identifier: Apache-2.0
// Sequences with several frames in flight: what can go wrong when frames overlap.
#include <gtest/gtest.h>

#include <set>

#include "expected_rows.h"

namespace iophost_test {
namespace {

class FramesInFlight : public ::testing::Test {
 protected:
  ScratchDir dir;
  static constexpr int kFrames = 8;

  void SetUp() override {
    OIIO::ImageSpec spec(64, 40, 4, OIIO::TypeHalf);
    spec.attribute("compression", "zip");
    for (int f = 1; f <= kFrames; ++f) write_test_picture(in(f), spec);
  }

  std::string in(int f) const { return dir / ("in." + std::to_string(f) + ".exr"); }
  std::string out(const std::string& set, int f) const {
    return dir / (set + "." + std::to_string(f) + ".exr");
  }

  RunResult render(const std::string& set, const std::string& in_flight,
                   std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "render",   "Slatfall", dir / "in.#.exr",     dir / (set + ".#.exr"),
        "--frames", "1-8",      "--frames-in-flight", in_flight};
    args.insert(args.end(), more.begin(), more.end());
    return iophost(args);
  }

  // What the run left beside its inputs.
  std::set<std::string> outputs() const {
    std::set<std::string> names;
    for (const std::string& name : names_in(dir / "")) {
      if (name.rfind("in.", 0) != 0) names.insert(name);
    }
    return names;
  }
};

TEST_F(FramesInFlight, SameFramesAndReportAsOneAtATime) {
  const std::vector<std::string> animated = {"--expr", "offset=frame", "--key", "color@1=0",
                                             "--key",  "color@8=1",    "--key", "size@1=3",
                                             "--key",  "size@8=10"};
  const RunResult one = render("one", "1", animated), many = render("many", "4", animated);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  for (int f = 1; f <= kFrames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_stored_parts(out("one", f)), read_stored_parts(out("many", f)));
  }
  // The same lines in the same order, but for the file names and the times.
  auto frames_said = [](const std::string& err) {
    std::vector<std::string> heads;
    for (size_t at = 0; (at = err.find("iophost: frame ", at)) != std::string::npos; ++at) {
      heads.push_back(err.substr(at, err.find(':', at + 15) - at));
    }
    return heads;
  };
  EXPECT_EQ(frames_said(many.err), frames_said(one.err));
  EXPECT_EQ(frames_said(many.err).size(), 8u) << many.err;
}

TEST_F(FramesInFlight, AFailingFrameStopsTheRunAndKeepsTheFramesBeforeIt) {
  const OIIO::ImageSpec small(64, 40, 4, OIIO::TypeHalf), large(1500, 1000, 4, OIIO::TypeFloat);
  const struct {
    const char* name;
    std::string frame_5;  // "": unreadable, else written with `spec`
    OIIO::ImageSpec spec;
    std::vector<std::string> options;
    std::string environment;
    const char* said;
  } cases[] = {
      {"frame 5 cannot be read", "", small, {}, "", "in.5.exr"},
      {"frame 5 cannot be rendered",
       "small",
       small,
       {"--expr", "offset=1/(frame-5)"},
       "",
       "gives inf at frame 5"},
      // A large frame 5 is still being written when the small ones after it are done: they
      // must not be put in place before it, and are abandoned when it fails.
      {"frame 5 cannot be written", "large", large, {}, "ulimit -f 2000;", "out.5.exr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.frame_5.empty()) {
      write_bytes(in(5), "not a picture");
    } else {
      write_test_picture(in(5), c.spec);
    }
    std::vector<std::string> args = {
        "render",   "Slatfall", dir / "in.#.exr",     dir / "out.#.exr",
        "--frames", "1-8",      "--frames-in-flight", "4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = iophost(args, c.environment);
    EXPECT_EQ(run.status, 1);
    // The error, then the summary of what was done.
    const size_t error = run.err.find("iophost: error: ");
    ASSERT_NE(error, std::string::npos) << run.err;
    const std::string error_line = run.err.substr(error, run.err.find('\n', error) - error);
    EXPECT_NE(error_line.find(c.said), std::string::npos) << run.err;
    const std::string summary = run.err.substr(run.err.rfind("iophost: "));
    EXPECT_EQ(summary.rfind("iophost: 5 of 8 frames in ", 0), 0u) << run.err;
    EXPECT_NE(summary.find(", failed: 4 written, 1 failed; peak memory "), std::string::npos)
        << run.err;
    // Frames 1 to 4 are complete, the others never appear, and no temporary file is left.
    std::set<std::string> expected;
    for (int f = 1; f <= 4; ++f) expected.insert("out." + std::to_string(f) + ".exr");
    EXPECT_EQ(outputs(), expected);
    for (int f = 1; f <= 4; ++f) EXPECT_EQ(read_headers(out("out", f)).size(), 1u);
    for (int f = 1; f <= 4; ++f) std::filesystem::remove(out("out", f));
  }
}

// Frame 1 fails at its last step, the flush of OUT to disk, while the node still renders frame 2:
// frame 2 is abandoned, but its planes are the node's until it lets them go. Run several times,
// since what the node touches after the failure is a matter of timing.
TEST_F(FramesInFlight, AFrameThatFailsWhileTheNextRendersFreesNothingInUse) {
  const std::string failing =
      "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" + std::string(DISK_FAULTS) +
      " IOPHOST_TEST_FAILING_FSYNC='" + dir / ".slow.1.exr.iophost-" + "' ";
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const RunResult failed =
        iophost({"--plugin", SLOW_MODULE, "render", "SlowPassThrough", dir / "in.#.exr",
                 dir / "slow.#.exr", "--frames", "1-3", "--threads", "2"},
                failing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind("iophost: error: cannot write " + out("slow", 1) +
                                   ": cannot flush it to disk: Input/output error\n",
                               0),
              0u)
        << failed.err;
    EXPECT_EQ(outputs(), std::set<std::string>{});
  }
}

// While one frame renders, the next one is read, on more than one thread: a node that waits for
// the next frame's temporary OUT before it renders sees it come, which it never would if frames
// were read only once the one before them was written. On one thread, which bounds the cores the
// run takes, frames follow one another unless --frames-in-flight asks for more.
TEST_F(FramesInFlight, TheNextFrameIsUnderWayWhileOneRendersOnMoreThanOneThread) {
  const std::string next_frame = "IOPHOST_TEST_NEXT_FRAME='" + dir / ".probe.2.exr.iophost-" + "' ";
  auto render = [&](const std::vector<std::string>& more, const std::string& environment) {
    std::vector<std::string> args = {
        "--plugin",       NEXT_FRAME_PROBE,    "render",   "WaitsForTheNextFrame",
        dir / "in.#.exr", dir / "probe.#.exr", "--frames", "1-2"};
    args.insert(args.end(), more.begin(), more.end());
    return iophost(args, environment);
  };
  const std::vector<std::vector<std::string>> overlapping = {
      {"--threads", "2"}, {"--threads", "4"}, {"--threads", "1", "--frames-in-flight", "2"}};
  for (const std::vector<std::string>& options : overlapping) {
    SCOPED_TRACE(options[1]);
    const RunResult run = render(options, next_frame);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(outputs(), (std::set<std::string>{"probe.1.exr", "probe.2.exr"}));
    for (int f = 1; f <= 2; ++f) std::filesystem::remove(out("probe", f));
  }
  // One frame at a time, the node waits in vain, and says so.
  const std::vector<std::vector<std::string>> alone = {
      {"--threads", "2", "--frames-in-flight", "1"}, {"--threads", "1"}};
  for (const std::vector<std::string>& options : alone) {
    SCOPED_TRACE(options.size());
    const RunResult run = render(options, next_frame + "IOPHOST_TEST_WAIT_SECONDS=1 ");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the next frame was not under way"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace iophost_test

namespace iophost_test {
namespace {

// A frame in bands is written, put in place and let go by its writing while the run's thread,
// which rendered its last band, is held before it hands the frame on: the run still ends, as
// a farm's task must. Bounded by a timeout, which a run that waits for ever meets.
TEST_F(FramesInFlight, AFrameInBandsFinishedBeforeTheNodeLetsGoEndsTheRun) {
  const std::string held =
      "timeout -s KILL 60 env ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0"
      " LD_PRELOAD=" SLOW_DISCONNECT " IOPHOST_TEST_SLOW_DISCONNECT=3 ";
  const RunResult run =
      iophost({"render", "Slatfall", in(1), dir / "held.exr", "--threads", "4"}, held);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "held.exr"));
}

}  // namespace
}  // namespace iophost_test
