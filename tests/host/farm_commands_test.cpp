// SPDX-License-Identifier: Apache-2.0
// What a render farm's scripts ask of iophost: a frame list cut into the chunks of its tasks,
// and whether every frame of a run is there and complete.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "iophost_run.h"

namespace iophost_test {
namespace {

// AddressSanitizer reserves terabytes of address space for itself.
#if defined(__SANITIZE_ADDRESS__)
const char* const kSmallAddressSpace = "";
#else
const char* const kSmallAddressSpace = "prlimit --as=1500000000";
#endif

TEST(FarmCommands, FramesCutsAListIntoChunks) {
  const struct {
    std::string list, chunk, expected;
  } cases[] = {
      {"1-60", "10", "1-10\n11-20\n21-30\n31-40\n41-50\n51-60\n"},
      {"1-25", "10", "1-10\n11-20\n21-25\n"},
      {"1-10x3", "2", "1,4\n7,10\n"},
      {"20,1-3,-2--1", "3", "20,1-2\n3,-2--1\n"},  // in the order listed
      {"5", "100", "5\n"},
      {"1-3", "1", "1\n2\n3\n"},
      {"1-10,12,13", "4", "1-4\n5-8\n9-10,12-13\n"},
      {"-5--1", "2", "-5--4\n-3--2\n-1\n"},
      // Chunks are written as they are cut: in an address space of 1.5 GB, which a list of
      // half a billion frames would not fit in.
      {"1-999999999", "500000000", "1-500000000\n500000001-999999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " by " + c.chunk);
    const RunResult run = iophost({"frames", c.list, "--chunk", c.chunk}, kSmallAddressSpace);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"frames", "1-x"},
                                             {"frames", "1-3", "--chunk", "0"},
                                             {"frames"},
                                             {"frames", "1-3", "--threads", "2"},
                                             {"frames", "1-1000000000", "--chunk", "10"}}) {
    const RunResult run = iophost(wrong);
    EXPECT_EQ(run.status, 2) << wrong.back();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("iophost: error: ", 0), 0u) << run.err;
  }
}

// A reader that stops early ends the list quietly, as `seq | head` does: at the first write
// that fails, by SIGPIPE and nothing said. Bounded by a timeout, which writing the whole list
// (some 35 s) meets.
TEST(FarmCommands, FramesStopsQuietlyWhenItsReaderGoesAway) {
  ScratchDir dir;
  const std::string line =
      "bash -c 'timeout -s KILL 20 " IOPHOST_PROGRAM " frames 1-50000000 --chunk 1 2>" +
      (dir / "err") + " | head -1 >" + (dir / "out") + "; exit ${PIPESTATUS[0]}'";
  const int raw = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGPIPE) << read_bytes(dir / "err");
  EXPECT_EQ(read_bytes(dir / "out"), "1\n");
  EXPECT_EQ(read_bytes(dir / "err"), "");
}

TEST(FarmCommands, VerifySaysWhichFramesAreNotComplete) {
  ScratchDir dir;
  for (int f = 1; f <= 4; ++f) {
    write_test_picture(dir / ("in." + std::to_string(f) + ".exr"),
                       OIIO::ImageSpec(40, 30, 4, OIIO::TypeHalf));
  }
  const std::vector<std::string> render = {"render",          "Slatfall", dir / "in.#.exr",
                                           dir / "out.#.exr", "--frames", "1-4"};
  auto with = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = render;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(iophost(render).status, 0);
  RunResult run = iophost(with({"--verify"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "iophost: 4 of 4 frames complete\n");

  // Frame 2 gone, frame 3 cut short: named, and nothing rendered.
  std::filesystem::remove(dir / "out.2.exr");
  const std::string whole = read_bytes(dir / "out.3.exr");
  write_bytes(dir / "out.3.exr", whole.substr(0, whole.size() / 2));
  run = iophost(with({"--verify"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("iophost: frame 2: " + (dir / "out.2.exr") + " is missing\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("iophost: frame 3: " + (dir / "out.3.exr") + " is not complete: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("iophost: 2 of 4 frames complete; not complete: 2-3\n"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.2.exr"));
  EXPECT_EQ(read_bytes(dir / "out.3.exr").size(), whole.size() / 2);

  // A FIFO where frame 4 should be is not complete, and is never opened to be judged, which
  // would wait for a writer for ever: neither by --verify nor by --skip-existing.
  std::filesystem::remove(dir / "out.4.exr");
  ASSERT_EQ(mkfifo((dir / "out.4.exr").c_str(), 0600), 0);
  const std::vector<std::string> frame_4 = {"render",          "Slatfall", dir / "in.#.exr",
                                            dir / "out.#.exr", "--frame",  "4"};
  auto frame_4_with = [&](const std::string& option) {
    std::vector<std::string> args = frame_4;
    args.push_back(option);
    return args;
  };
  run = iophost(frame_4_with("--verify"), "timeout -k 5 30");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("frame 4: " + (dir / "out.4.exr") +
                         " is not complete: it is not a regular file\n"),
            std::string::npos)
      << run.err;
  run = iophost(frame_4_with("--skip-existing"), "timeout -k 5 30");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write " + (dir / "out.4.exr") + ": it is not a regular file"),
            std::string::npos)
      << run.err;
}

// A farm renders a shot in chunks, one process each: given the shot's --frame-range, every
// chunk's frames are those one run of the whole shot renders, bit for bit, a chunk of one
// frame too.
TEST(FarmCommands, ChunksGivenTheShotsRangeRenderWhatOneRunRenders) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(24, 40, 4, OIIO::TypeHalf));
  const struct {
    const char* name;
    std::vector<std::string> animation;
  } cases[] = {
      {"opening over the shot",
       {"--set", "even_distribution=false", "--expr",
        "grow=100 * (frame - first_frame) / (last_frame - first_frame)"}},
      {"counting down to the last frame", {"--expr", "offset=last_frame - frame"}},
      {"keys", {"--key", "size@1=2", "--key", "size@12=9", "--interp", "size=smooth"}},
  };
  const std::vector<std::string> chunks = {"1-5", "6", "7-11x2", "8,10,12"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto render = [&](const std::string& out, const std::vector<std::string>& frames) {
      std::vector<std::string> args = {"render", "Slatfall", dir / "in.exr", dir / out, "--quiet"};
      args.insert(args.end(), frames.begin(), frames.end());
      args.insert(args.end(), c.animation.begin(), c.animation.end());
      const RunResult run = iophost(args);
      EXPECT_EQ(run.status, 0) << run.err;
    };
    render("one.#.exr", {"--frames", "1-12"});
    for (const std::string& chunk : chunks) {
      render("chunk.#.exr", {"--frames", chunk, "--frame-range", "1-12"});
    }
    for (int frame = 1; frame <= 12; ++frame) {
      const std::string f = std::to_string(frame);
      EXPECT_EQ(read_stored_parts(dir / ("chunk." + f + ".exr")),
                read_stored_parts(dir / ("one." + f + ".exr")))
          << "frame " << f;
    }
  }
  const RunResult outside = iophost({"render", "Slatfall", dir / "in.exr", dir / "x.#.exr",
                                     "--frames", "1-13", "--frame-range", "1-12"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_NE(outside.err.find("the frames rendered, 1 to 13, go beyond --frame-range 1-12"),
            std::string::npos)
      << outside.err;
}

// A dry run says what a render would say before it reads a frame, and of every frame's knob
// values, with the render's status; --verify refuses a command line that can never work.
TEST(FarmCommands, ADryRunChecksAllButRendersNothing) {
  ScratchDir dir;
  for (int frame = 1; frame <= 6; ++frame) {
    write_test_picture(dir / ("in." + std::to_string(frame) + ".exr"),
                       OIIO::ImageSpec(16, 12, 4, OIIO::TypeHalf));
  }
  write_test_parts(dir / "parts.exr", {OIIO::ImageSpec(8, 8, 3, OIIO::TypeHalf),
                                       OIIO::ImageSpec(8, 8, 3, OIIO::TypeHalf)});
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {"all well", {}, 0, "iophost: dry run: 6 frames from "},
      {"a misspelt knob", {"--set", "sise=3"}, 2, "node Slatfall has no knob 'sise'"},
      {"an expression that fails at frame 4",
       {"--expr", "size=1/(frame-4)"},
       1,
       "gives inf at frame 4"},
      {"a missing mask", {"--mask", dir / "none.exr"}, 1, "cannot read " + (dir / "none.exr")},
      {"a missing frame", {"--frames", "1-7"}, 1, "frame 7 is missing"},
      {"a missing directory of OUT", {"OUT", dir / "none/out.#.exr"}, 1, "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = dir / "out.#.exr";
    std::vector<std::string> more;
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (c.args[i] == "OUT") {
        out = c.args[++i];
      } else {
        more.push_back(c.args[i]);
      }
    }
    std::vector<std::string> args = {"render", "Slatfall", dir / "in.#.exr", out, "--dry-run"};
    if (std::find(more.begin(), more.end(), "--frames") == more.end()) {
      args.insert(args.end(), {"--frames", "1-6"});
    }
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = iophost(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.1.exr"));
    EXPECT_EQ(names_in(dir / "").count("none"), 0u);
  }
  const RunResult verify = iophost({"render", "Slatfall", dir / "in.#.exr", dir / "out.#.exr",
                                    "--frames", "1-6", "--verify", "--set", "sise=3"});
  EXPECT_EQ(verify.status, 2) << verify.err;
}

// A file of ended runs that is not a regular file of a sane size is not read, and said so once:
// a device that never ends, a FIFO with no writer, a directory, a missing or a huge file. The
// run goes on, another host's litter left alone; bounded by a timeout, which a run that reads
// for ever meets.
TEST(FarmCommands, AnEndedRunsFileThatCannotBeTakenIsSaidAndPassedOver) {
  ScratchDir dir;
  write_test_picture(dir / "in.1.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  const std::string litter = dir / ".out.1.exr.iophost-render-node.7.example.4242.AbC123";
  write_bytes(litter, "half a frame");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "directory");
  write_bytes(dir / "huge", std::string(2 << 20, ' ') + "render-node.7.example 4242\n");
  const struct {
    std::string path, why;
  } cases[] = {{"/dev/zero", "it is not a regular file"},
               {dir / "fifo", "it is not a regular file"},
               {dir / "directory", "it is not a regular file"},
               {dir / "missing", "No such file or directory"},
               {dir / "huge", "it is larger than 1 MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult run = iophost({"render", "Slatfall", dir / "in.#.exr", dir / "out.#.exr",
                                   "--frames", "1", "--skip-existing"},
                                  "timeout -s KILL 30 env IOPHOST_ENDED_RUNS=" + c.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("iophost: warning: IOPHOST_ENDED_RUNS names " + c.path +
                           ", which is not read (" + c.why + "): no run is taken as ended by it"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::exists(litter));
    std::filesystem::remove(dir / "out.1.exr");
  }
}

// --skip-existing keeps a complete OUT whatever made it, and says, once a run, when one was
// made by another command line: another tool, or other settings; a run that differs only in
// its frames, threads or log is the same.
TEST(FarmCommands, AFrameKeptThatAnotherCommandLineMadeIsNoted) {
  ScratchDir dir;
  for (int frame = 1; frame <= 3; ++frame) {
    write_test_picture(dir / ("in." + std::to_string(frame) + ".exr"),
                       OIIO::ImageSpec(16, 12, 4, OIIO::TypeHalf));
  }
  const auto render = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"render", "Slatfall", dir / "in.#.exr", dir / "out.#.exr",
                                     "--set",  "size=4",   "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return iophost(args);
  };
  ASSERT_EQ(render({"--frames", "1-3"}).status, 0);
  // Of whichever frame is judged first: frames in flight are judged at once.
  const std::string note = " is complete, and kept, but was made by another command line";
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool noted;
  } cases[] = {
      {"the same settings, other frames, threads and log",
       {"--frames", "1", "--threads", "2", "--frame-range", "1-3", "--skip-existing"},
       false},
      {"another knob's value", {"--frames", "1-3", "--set", "grow=40", "--skip-existing"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = render(c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find(note) != std::string::npos, c.noted) << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  ASSERT_EQ(std::system(
                ("oiiotool '" + (dir / "in.1.exr") + "' -o '" + (dir / "out.1.exr") + "'").c_str()),
            0);
  const RunResult other_tool = render({"--frames", "1", "--skip-existing"});
  EXPECT_NE(other_tool.err.find(note), std::string::npos) << other_tool.err;
}

// A farm names the runs that are over, of any host: their temporary files beside OUT are
// removed by the next run and by --verify, and one that cannot be removed is named.
TEST(FarmCommands, TheLitterOfRunsThatAreOverIsRemovedWhateverHostLeftIt) {
  ScratchDir dir;
  write_test_picture(dir / "in.1.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  const std::string litter = dir / ".out.1.exr.iophost-render-node.7.example.4242.AbC123";
  const std::string alive = dir / ".out.1.exr.iophost-render-node.7.example.4243.AbC123";
  write_bytes(dir / "ended", "render-node.7.example 4242\n");
  const std::vector<std::string> render = {"render",          "Slatfall", dir / "in.#.exr",
                                           dir / "out.#.exr", "--frames", "1"};
  const std::string ended = "IOPHOST_ENDED_RUNS=" + (dir / "ended");
  for (const char* option : {"--verify", "--skip-existing"}) {
    SCOPED_TRACE(option);
    write_bytes(litter, "half a frame");
    write_bytes(alive, "another run's frame, at work");
    std::vector<std::string> args = render;
    args.push_back(option);
    const RunResult run = iophost(args, ended);
    EXPECT_NE(
        run.err.find("iophost: removed " + litter + ", left by a run of " + (dir / "out.1.exr")),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(litter));
    EXPECT_TRUE(std::filesystem::exists(alive));
  }
  // Without the farm's word, another host's file is never touched.
  write_bytes(litter, "half a frame");
  std::vector<std::string> args = render;
  args.push_back("--verify");
  iophost(args);
  EXPECT_TRUE(std::filesystem::exists(litter));
  // One that its user may not remove is named. As root, as CI runs, the user is nobody.
  const OrdinaryUser user;
  user.give(dir / "ended");
  std::filesystem::permissions(
      dir / "", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
  const RunResult denied = iophost(args, ended + " " + user.prefix(), user.program());
  EXPECT_NE(denied.err.find("iophost: warning: cannot remove " + litter + ": Permission denied"),
            std::string::npos)
      << denied.err;
  EXPECT_TRUE(std::filesystem::exists(litter));
}

// Complete means what this run would write: an OUT that another run or tool left with other
// channels is rendered again; a render into a format that keeps fewer channels, or loses an
// overscan window's origin, is complete as it is.
TEST(FarmCommands, CompleteMeansWhatThisRunWouldWrite) {
  ScratchDir dir;
  OIIO::ImageSpec six(16, 12, 6, OIIO::TypeHalf);
  six.channelnames = {"R", "G", "B", "A", "Z", "N.x"};
  write_test_picture(dir / "six.exr", six);
  OIIO::ImageSpec overscan(24, 18, 3, OIIO::TypeHalf);
  overscan.x = -4;
  overscan.y = -3;
  overscan.full_width = 16;
  overscan.full_height = 12;
  write_test_picture(dir / "overscan.exr", overscan);
  const auto render = [&](const std::string& in, const std::string& out, const char* option) {
    return iophost({"render", "Slatfall", dir / in, dir / out, option});
  };
  const struct {
    const char* name;
    std::string in, out, left_by;  // left_by: an oiiotool command that makes OUT first
    std::string incomplete;        // "": complete
  } cases[] = {
      {"3 of 6 channels", "six.exr", "three.exr", "--ch R,G,B", "its channels are not those"},
      {"1 of 6 channels", "six.exr", "one.exr", "--ch Z", "its channels are not those"},
      {"6 channels of other names", "six.exr", "names.exr", "--chnames R,G,B,A,Z,depth",
       "its channels are not those"},
      {"all 6, as a render writes them", "six.exr", "all.exr", "", ""},
      {"JPEG keeps 3 of 6", "six.exr", "six.jpg", "", ""},
      {"overscan into JPEG", "overscan.exr", "overscan.jpg", "", ""},
      {"overscan into DPX", "overscan.exr", "overscan.dpx", "", ""},
      {"overscan into EXR at another origin", "overscan.exr", "moved.exr", "--origin +0+0",
       "its data window is 24x18+0+0, not 24x18+-4+-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.left_by.empty()) {
      const RunResult made = render(c.in, c.out, "--quiet");
      ASSERT_EQ(made.status, 0) << made.err;
    } else {
      ASSERT_EQ(std::system(
                    ("oiiotool '" + (dir / c.in) + "' " + c.left_by + " -o '" + (dir / c.out) + "'")
                        .c_str()),
                0);
    }
    const RunResult verified = render(c.in, c.out, "--verify");
    EXPECT_EQ(verified.status, c.incomplete.empty() ? 0 : 1) << verified.err;
    EXPECT_NE(verified.err.find(c.incomplete), std::string::npos) << verified.err;
    const RunResult resumed = render(c.in, c.out, "--skip-existing");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err.find("exists, skipped") != std::string::npos, c.incomplete.empty())
        << resumed.err;
  }
}

}  // namespace
}  // namespace iophost_test
