// SPDX-License-Identifier: Apache-2.0
// What a render farm's scripts ask of iophost: a frame list cut into the chunks of its tasks,
// and whether every frame of a run is there and complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "iophost_run.h"

namespace iophost_test {
namespace {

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " by " + c.chunk);
    const RunResult run = iophost({"frames", c.list, "--chunk", c.chunk});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"frames", "1-x"},
                                             {"frames", "1-3", "--chunk", "0"},
                                             {"frames"},
                                             {"frames", "1-3", "--threads", "2"}}) {
    const RunResult run = iophost(wrong);
    EXPECT_EQ(run.status, 2) << wrong.back();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("iophost: error: ", 0), 0u) << run.err;
  }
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

}  // namespace
}  // namespace iophost_test
