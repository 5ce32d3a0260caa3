// SPDX-License-Identifier: Apache-2.0
// iophost render, end to end: files in, files out, rows as computed here.
#include <gtest/gtest.h>

#include <algorithm>

#include <OpenImageIO/imageio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "expected_rows.h"

namespace iophost_test {
namespace {

// Odd height, and a data window that overscans the display window on every side.
OIIO::ImageSpec overscan_spec() {
  OIIO::ImageSpec spec(51, 37, 5, OIIO::TypeHalf);
  spec.x = -5;
  spec.y = -3;
  spec.full_x = 0;
  spec.full_y = 0;
  spec.full_width = 41;
  spec.full_height = 31;
  spec.channelnames = {"R", "G", "B", "A", "Z"};
  spec.channelformats = {OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf,
                         OIIO::TypeFloat};
  spec.z_channel = 4;
  spec.alpha_channel = 3;
  spec.attribute("compression", "zip");
  return spec;
}

const float kInf = std::numeric_limits<float>::infinity();

struct RenderCase {
  const char* name;
  std::vector<std::string> sets;
  plain::Params params;  // what the settings amount to
};

TEST(RenderCommand, RowsMatchThePatternComputedHere) {
  const RenderCase cases[] = {
      {"defaults", {}, with(0, 0, 0, 0, 5, 0, 0, true, true)},
      {"reverse off, size 7, offset 3",
       {"--set", "reverse=off", "--set", "size=7", "--set", "offset=3"},
       with(0, 0, 0, 0, 7, 0, 3, false, true)},
      {"uneven, grow 50 of 10",
       {"--set", "size=10", "--set", "even_distribution=false", "--set", "grow=50"},
       with(0, 0, 0, 0, 10, 50, 0, true, false)},
      {"colour and negative size",
       {"--set", "color=0.25,0.5,0.75,1", "--set", "size=-4", "--set", "offset=-2"},
       with(0.25f, 0.5f, 0.75f, 1, -4, 0, -2, true, true)},
      {"one colour for all",
       {"--set", "color=2", "--set", "reverse=0"},
       with(2, 2, 2, 2, 5, 0, 0, false, true)},
      // Every float typed reaches the node as the nearest float, set or keyed; one that an
      // expression computes must be finite (the animation's tests).
      {"grow beyond a float, set",
       {"--set", "size=10", "--set", "even_distribution=false", "--set", "grow=1e40"},
       with(0, 0, 0, 0, 10, kInf, 0, true, false)},
      {"grow infinite, keyed",
       {"--set", "size=10", "--set", "even_distribution=false", "--key", "grow@1=inf"},
       with(0, 0, 0, 0, 10, kInf, 0, true, false)},
      {"grow NaN, set",
       {"--set", "size=10", "--set", "even_distribution=false", "--set", "grow=nan"},
       with(0, 0, 0, 0, 10, std::nanf(""), 0, true, false)},
      {"colour beyond a float",
       {"--set", "color=1e39,-1e39,0,1", "--set", "reverse=off"},
       with(kInf, -kInf, 0, 1, 5, 0, 0, false, true)},
  };
  ScratchDir dir;
  const Picture in = write_test_picture(dir / "in.exr", overscan_spec());
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"render", "Slatfall", dir / "in.exr", dir / "out.exr"};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    const RunResult run = iophost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    expect_rendered(in, read_picture(dir / "out.exr"), c.params);
  }
}

TEST(RenderCommand, OutputKeepsChannelsWindowsAndPixelTypes) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", overscan_spec());
  ASSERT_EQ(iophost({"render", "Slatfall", dir / "in.exr", dir / "out.exr"}).status, 0);
  const OIIO::ImageSpec in = overscan_spec(), out = read_picture(dir / "out.exr").spec;
  EXPECT_EQ(out.x, in.x);
  EXPECT_EQ(out.y, in.y);
  EXPECT_EQ(out.full_width, in.full_width);
  EXPECT_EQ(out.full_height, in.full_height);
  EXPECT_EQ(out.channelnames, in.channelnames);
  ASSERT_EQ(out.channelformats.size(), 5u);
  for (int ch = 0; ch < 5; ++ch) EXPECT_EQ(out.channelformat(ch), in.channelformat(ch)) << ch;
}

TEST(RenderCommand, SameResultOnOneThreadAndOnMany) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", overscan_spec());
  const std::vector<std::string> sets = {"--set", "size=3", "--set", "reverse=false"};
  auto render = [&](const std::string& out, const std::string& threads) {
    std::vector<std::string> args = {"render", "Slatfall",  dir / "in.exr",
                                     out,      "--threads", threads};
    args.insert(args.end(), sets.begin(), sets.end());
    return iophost(args).status;
  };
  ASSERT_EQ(render(dir / "one.exr", "1"), 0);
  ASSERT_EQ(render(dir / "many.exr", "16"), 0);
  EXPECT_EQ(read_picture(dir / "one.exr").pixels, read_picture(dir / "many.exr").pixels);
}

TEST(RenderCommand, OutputMayReplaceItsInput) {
  ScratchDir dir;
  const Picture in = write_test_picture(dir / "pic.exr", overscan_spec());
  const RunResult run = iophost({"render", "Slatfall", dir / "pic.exr", dir / "pic.exr"});
  ASSERT_EQ(run.status, 0) << run.err;
  expect_rendered(in, read_picture(dir / "pic.exr"), with(0, 0, 0, 0, 5, 0, 0, true, true));
}

// After --, names that start with '-' are files, as in every Unix tool.
TEST(RenderCommand, OptionsEndAtTwoDashes) {
  ScratchDir dir;
  const Picture in = write_test_picture(dir / "-in.exr", overscan_spec());
  const RunResult run =
      iophost({"render", "--set", "size=4", "--", "Slatfall", "-in.exr", "-out.exr"},
              "cd '" + (dir / "") + "' &&");
  ASSERT_EQ(run.status, 0) << run.err;
  expect_rendered(in, read_picture(dir / "-out.exr"), with(0, 0, 0, 0, 4, 0, 0, true, true));
}

TEST(RenderCommand, FramesOfASequence) {
  ScratchDir dir;
  OIIO::ImageSpec spec(8, 9, 3, OIIO::TypeFloat);
  const Picture in = write_test_picture(dir / "in.0007.exr", spec);
  write_test_picture(dir / "in.0008.exr", spec);
  const RunResult run = iophost({"render", "Slatfall", dir / "in.####.exr", dir / "out.%04d.tif",
                                 "--frames", "7-8", "--set", "size=4"});
  ASSERT_EQ(run.status, 0) << run.err;
  expect_rendered(in, read_picture(dir / "out.0007.tif"), with(0, 0, 0, 0, 4, 0, 0, true, true));
  EXPECT_TRUE(std::filesystem::exists(dir / "out.0008.tif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.0009.tif"));
}

}  // namespace
}  // namespace iophost_test

namespace iophost_test {
namespace {

// A name with control characters in it stays on its one line of the report, escaped.
// Without --frames, a pattern IN renders the frames there are, as hosts read a sequence.
TEST(RenderCommand, FramesFoundOnDisk) {
  ScratchDir dir;
  for (int frame : {1, 2, 3, 5}) {
    write_test_picture(dir / ("in.000" + std::to_string(frame) + ".exr"),
                       OIIO::ImageSpec(8, 9, 3, OIIO::TypeHalf));
  }
  const std::vector<std::string> args = {"render", "Slatfall", dir / "in.####.exr",
                                         dir / "out.####.exr"};
  const RunResult gap = iophost(args);
  EXPECT_EQ(gap.status, 1);
  EXPECT_NE(gap.err.find("in.####.exr: frame 4 is missing between 1 and 5 (--allow-gaps"),
            std::string::npos)
      << gap.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.0001.exr"));

  std::vector<std::string> past_gaps = args;
  past_gaps.insert(past_gaps.end(), {"--allow-gaps", "--frames-in-flight", "2"});
  const RunResult run = iophost(past_gaps);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("in.####.exr: frames 1-3,5 found on disk\n"), std::string::npos)
      << run.err;
  for (const char* frame : {"0001", "0002", "0003", "0005"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / ("out." + std::string(frame) + ".exr"))) << frame;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.0004.exr"));
}

// A still's run ends with its summary too; a value given to a knob that others leave disabled
// is kept, with a note.
TEST(RenderCommand, AStillSaysItsSummaryAndNotesAValueADisabledKnobIgnores) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 9, 3, OIIO::TypeHalf));
  const std::vector<std::string> still = {"render", "Slatfall", dir / "in.exr", dir / "out.exr"};
  const std::string note =
      "iophost: note: knob grow is disabled by the node's other knobs: its value is kept, and "
      "changes nothing while it stays disabled\n";
  const struct {
    std::vector<std::string> options;
    bool noted;
  } cases[] = {
      {{}, false},
      {{"--set", "grow=50"}, true},
      {{"--key", "grow@1=10", "--key", "grow@5=50"}, true},
      {{"--set", "grow=50", "--set", "even_distribution=false"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = still;
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = iophost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string said = run.err;
    if (c.noted) {
      EXPECT_EQ(said.rfind(note, 0), 0u) << said;
      said = said.substr(std::min(said.size(), note.size()));
    }
    EXPECT_EQ(said.rfind("iophost: 1 frame in ", 0), 0u) << run.err;
    EXPECT_NE(said.find(" s wall time: 1 written; peak memory "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << run.err;
  }
  std::vector<std::string> quiet = still;
  quiet.insert(quiet.end(), {"--set", "grow=50", "--quiet"});
  EXPECT_EQ(iophost(quiet).err, "");
}

// Frames in flight are as many as the limit on open files leaves descriptors for: near the
// limit a run renders, on fewer frames at once, rather than failing on a file that would not
// open.
TEST(RenderCommand, FramesInFlightFitTheOpenFilesLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour sanitizer probes a vtable through a pipe of its own, two descriptors
  // a run at its limit has not left: the probe fails and it reports a fault of its own.
  GTEST_SKIP() << "the sanitizers' checks of dynamic types take descriptors of their own";
#endif
  ScratchDir dir;
  for (int frame = 1; frame <= 6; ++frame) {
    write_test_picture(dir / ("in." + std::to_string(frame) + ".exr"),
                       OIIO::ImageSpec(64, 48, 4, OIIO::TypeHalf));
  }
  for (const char* limit : {"16", "20", "24"}) {
    SCOPED_TRACE(limit);
    const RunResult run = iophost({"render", "Slatfall", dir / "in.#.exr", dir / "out.#.exr",
                                   "--frames", "1-6", "--frames-in-flight", "6", "--quiet"},
                                  std::string("prlimit --nofile=") + limit + ":" + limit);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int frame = 1; frame <= 6; ++frame) {
      EXPECT_EQ(read_headers(dir / ("out." + std::to_string(frame) + ".exr")).size(), 1u);
    }
  }
}

// With --frames, IN's missing frames are found before anything renders: an error naming them,
// or, with --allow-gaps, passed over with a line naming them.
TEST(RenderCommand, MissingFramesOfTheListAreFoundBeforeRendering) {
  ScratchDir dir;
  for (int frame = 1; frame <= 3; ++frame) {
    write_test_picture(dir / ("in.000" + std::to_string(frame) + ".exr"),
                       OIIO::ImageSpec(8, 9, 3, OIIO::TypeHalf));
  }
  std::vector<std::string> args = {
      "render", "Slatfall", dir / "in.####.exr", dir / "out.####.exr", "--frames", "1-6"};
  RunResult run = iophost(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "iophost: error: cannot read " + (dir / "in.####.exr") +
                         ": frames 4-6 are missing (--allow-gaps renders those there are)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.0001.exr"));

  args.push_back("--allow-gaps");
  run = iophost(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind(
                "iophost: " + (dir / "in.####.exr") + ": frames 4-6 are missing, passed over\n", 0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("iophost: 3 frames in "), std::string::npos) << run.err;
  for (const char* frame : {"0001", "0002", "0003"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / ("out." + std::string(frame) + ".exr"))) << frame;
  }
}

// A missing directory of OUT is an error, or made with --create-dirs, as hosts' writers can.
TEST(RenderCommand, CreateDirsMakesOutsMissingDirectories) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  const std::string out = dir / "shot/v2/out.#.exr";
  const RunResult refused = iophost({"render", "Slatfall", dir / "in.exr", out, "--frames", "1-2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("directory " + (dir / "shot/v2") + " does not exist"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "shot"));
  const RunResult run = iophost(
      {"render", "Slatfall", dir / "in.exr", out, "--frames", "1-2", "--create-dirs", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "shot/v2/out.1.exr"));
  EXPECT_TRUE(std::filesystem::exists(dir / "shot/v2/out.2.exr"));
}

// A killed run's temporary file is removed when the same OUT is rendered again; one of a run
// that may still be at work (alive here, or on another host) is kept.
TEST(RenderCommand, RemovesTheLitterOfAKilledRunAndKeepsALiveOnes) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string here = std::string(host).substr(0, 32);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = ".out.exr.iophost-" + here + "." + std::to_string(gone) + ".Ab12Cd";
  const std::string alive = ".out.exr.iophost-" + here + "." + std::to_string(getpid()) + ".Ef34Gh";
  const std::string elsewhere = ".out.exr.iophost-farm-node-7." + std::to_string(gone) + ".Ij56Kl";
  const std::string other_out =
      ".other.exr.iophost-" + here + "." + std::to_string(gone) + ".Mn78Op";
  for (const std::string& name : {dead, alive, elsewhere, other_out}) write_bytes(dir / name, "x");
  const RunResult run = iophost({"render", "Slatfall", dir / "in.exr", dir / "out.exr"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("iophost: removed " + (dir / dead) + ", left by a run of " +
                         (dir / "out.exr") + " that is gone\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / dead));
  EXPECT_TRUE(std::filesystem::exists(dir / alive));
  EXPECT_TRUE(std::filesystem::exists(dir / elsewhere));
  EXPECT_TRUE(std::filesystem::exists(dir / other_out));
}

// A sequence lists OUT's directory once for its litter, not once a frame: beside many other
// files that took seconds. The litter of each frame still goes. Nor does a frame change the
// process's umask, with which other threads make their files meanwhile. Nor does a frame change the
// process's umask, which other threads' files are made with meanwhile.
TEST(RenderCommand, ListsOutsDirectoryOnceForASequence) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  std::filesystem::create_directory(dir / "shot");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string litter =
      ".iophost-" + std::string(host).substr(0, 32) + "." + std::to_string(gone) + ".Ab12Cd";
  for (const char* frame : {"5", "12"})
    write_bytes(dir / ("shot/.out." + std::string(frame) + ".exr" + litter), "x");
  const RunResult run = iophost(
      {"render", "Slatfall", dir / "in.exr", dir / "shot/out.#.exr", "--frames", "1-20", "--quiet"},
      "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" DISK_FAULTS
      " IOPHOST_TEST_CALLS=" +
          (dir / "calls"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream calls(read_bytes(dir / "calls"));
  int shot_listed = 0, umasks = 0;
  for (std::string line; std::getline(calls, line);) {
    shot_listed += line == "list " + (dir / "shot");
    umasks += line == "umask";
  }
  EXPECT_EQ(shot_listed, 1);
  EXPECT_EQ(umasks, 0);
  EXPECT_EQ(names_in(dir / "shot").size(), 20u);  // the frames, and no litter
}

// OUT's temporary file adds about 50 bytes to its name, which may already be near the file
// system's 255: the temporary name is kept within it.
TEST(RenderCommand, ALongOutNameFitsItsTemporaryFile) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  for (size_t length : {240u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'o') + ".exr";
    const RunResult run = iophost({"render", "Slatfall", dir / "in.exr", dir / name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in(dir / ""), (std::set<std::string>{"in.exr", name}));
    std::filesystem::remove(dir / name);
  }
}

TEST(RenderCommand, EachFrameLineIsOneLineWhateverTheNames) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  const RunResult run =
      iophost({"render", "Slatfall", dir / "in.exr", dir / "o\x1b]0;x\a.#.exr", "--frames", "1-2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("iophost: frame 1 (1/2): " + (dir / "o\\x1b]0;x\\x07.1.exr") + ", ", 0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("\niophost: frame 2 (2/2): " + (dir / "o\\x1b]0;x\\x07.2.exr") + ", "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3);  // and the run's own line
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "o\x1b]0;x\a.2.exr"));
}

// A range the node enforces holds what the animation computes, as a host keeps it: the node,
// which refuses a level above 10, renders every frame of an expression that climbs past it.
// A class whose nodes call themselves by another name is warned of.
TEST(RenderCommand, AnEnforcedRangeHoldsComputedValuesAndAMisnamedClassIsWarnedOf) {
  ScratchDir dir;
  for (int f = 1; f <= 3; ++f) {
    write_test_picture(dir / ("in." + std::to_string(f) + ".exr"),
                       OIIO::ImageSpec(8, 4, 3, OIIO::TypeHalf));
  }
  for (const char* node : {"EnforcesItsRange", "Misnamed"}) {
    SCOPED_TRACE(node);
    const RunResult run =
        iophost({"--plugin", FAULTY_MODULE, "render", node, dir / "in.#.exr", dir / "out.#.exr",
                 "--frames", "1-3", "--expr", "level=frame*5", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out.3.exr"));
    const std::string warning =
        "iophost: warning: node class Misnamed calls its nodes "
        "'SomeOtherName' (Class())";
    EXPECT_EQ(run.err.find(warning) != std::string::npos, std::string(node) == "Misnamed")
        << run.err;
  }
}

// What a node writes to standard error is its own: each line whole, told once, named by the
// node, while other frames are read and written around it and the image libraries' words are
// captured meanwhile; a line left unfinished is told when the node's call returns.
TEST(RenderCommand, ANodesWordsAreTheNodesWholeAndNeverAFilesWarning) {
  ScratchDir dir;
  for (int f = 1; f <= 3; ++f) {
    write_test_picture(dir / ("in." + std::to_string(f) + ".exr"),
                       OIIO::ImageSpec(8, 240, 3, OIIO::TypeHalf));
  }
  const RunResult run =
      iophost({"--plugin", CHATTY_MODULE, "render", "Chatty", dir / "in.#.exr", dir / "out.#.exr",
               "--frames", "1-3", "--threads", "8", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, int> told;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) ++told[line];
  std::map<std::string, int> expected = {{"iophost: node Chatty: validated", 3},
                                         {"iophost: node Chatty: first row, no line break", 3}};
  for (int y = 0; y < 240; y += 10) {
    expected["iophost: node Chatty: row " + std::to_string(y) + " made"] = 3;
  }
  EXPECT_EQ(told, expected) << run.err;
}

// A plug-in built with a sanitizer, its runtime preloaded into a release iophost: the report
// reaches standard error whole, never captured with the image libraries' words that a frame
// read meanwhile has, and its abort is told as the node's, with no temporary file left.
TEST(RenderCommand, APluginsSanitizerReportReachesStandardErrorWhole) {
#ifndef SANITIZED_MODULE
  GTEST_SKIP() << "only where iophost is built without a sanitizer, with GCC";
#else
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(64, 2000, 4, OIIO::TypeHalf));
  const RunResult run =
      iophost({"--plugin", SANITIZED_MODULE, "render", "Overflows", dir / "in.exr", dir / "out.exr",
               "--threads", "4"},
              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 LD_PRELOAD=" ASAN_RUNTIME " exec");
  EXPECT_EQ(run.status, 128 + SIGABRT) << run.err;
  EXPECT_NE(run.err.find("ERROR: AddressSanitizer: heap-buffer-overflow"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("SUMMARY: AddressSanitizer: heap-buffer-overflow"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("iophost: error: node Overflows crashed while rendering " +
                         (dir / "out.exr") + " (SIGABRT)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names_in(dir / ""), std::set<std::string>{"in.exr"});
#endif
}

}  // namespace
}  // namespace iophost_test
