// SPDX-License-Identifier: Apache-2.0
// Renders where the system caps the tasks a process may start: a container's pids.max, a
// user's process limit, or a cap that no file shows. Every frame comes out, on fewer threads,
// or one line says why none can; the run never waits for a thread that cannot start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "iophost_run.h"

namespace iophost_test {
namespace {

// A pids control group of the test's own, cgroup v1 or v2, where root may make one.
class TaskGroup {
 public:
  explicit TaskGroup(int most) {
    if (geteuid() != 0) return;
    for (const char* root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
      if (!can_limit_pids(root)) continue;
      std::string dir = std::string(root) + "/iophost-test-XXXXXX";
      if (!mkdtemp(dir.data())) continue;
      std::ofstream(dir + "/pids.max") << most;
      // A process must be able to enter it too, which some hierarchies refuse.
      const std::string enter = "sh -c 'echo $$ > " + dir + "/cgroup.procs' 2>/dev/null";
      if (read_bytes(dir + "/pids.max") == std::to_string(most) + "\n" &&
          std::system(enter.c_str()) == 0) {
        dir_ = dir;
        return;
      }
      rmdir(dir.c_str());
    }
  }
  ~TaskGroup() {
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool made() const { return !dir_.empty(); }
  /// Shell words that move the shell into the group before it runs the program.
  std::string enter() const { return "echo $$ > '" + dir_ + "/cgroup.procs' && exec"; }

 private:
  static bool can_limit_pids(const std::string& root) {
    if (root == "/sys/fs/cgroup/pids") return std::filesystem::exists(root + "/cgroup.procs");
    return read_bytes(root + "/cgroup.subtree_control").find("pids") != std::string::npos;
  }
  std::string dir_;
};

class ThreadBudget : public ::testing::Test {
 protected:
  ScratchDir dir;
  static constexpr int kFrames = 8;

  // EXR frames, which iophost-render-exr renders, and TIFF ones, which need the image library.
  void SetUp() override {
    for (const char* kind : {"exr", "tif"}) {
      OIIO::ImageSpec spec(256, 160, 4,
                           kind == std::string("exr") ? OIIO::TypeHalf : OIIO::TypeUInt16);
      for (int f = 1; f <= kFrames; ++f) {
        write_test_picture(dir / ("in." + std::to_string(f) + "." + kind), spec);
      }
      const RunResult expected = render("expected", "", {}, IOPHOST_PROGRAM, kind);
      ASSERT_EQ(expected.status, 0) << expected.err;
    }
  }

  RunResult render(const std::string& set, const std::string& environment,
                   std::vector<std::string> more = {}, const std::string& program = IOPHOST_PROGRAM,
                   const std::string& kind = "exr") {
    std::vector<std::string> args = {
        "render", "Slatfall", dir / ("in.#." + kind), dir / (set + ".#." + kind), "--frames", "1-8",
        "--set",  "size=7"};
    args.insert(args.end(), more.begin(), more.end());
    // A run that waits for a thread in vain is stopped, and told by status 124.
    return iophost(args, environment + " timeout -k 5 60", program);
  }

  void expect_every_frame(const std::string& set, const std::string& kind = "exr") {
    for (int f = 1; f <= kFrames; ++f) {
      const std::string n = std::to_string(f);
      EXPECT_EQ(read_stored_parts(dir / (set + "." + n + "." + kind)),
                read_stored_parts(dir / ("expected." + n + "." + kind)))
          << "frame " << n;
    }
  }
};

TEST_F(ThreadBudget, ATaskCapGetsEveryFrameOnFewerThreads) {
  const struct {
    int cap;
    const char* kind;
    std::vector<std::string> options;
  } cases[] = {{3, "exr", {}},  {8, "exr", {}},  {8, "tif", {}},  {12, "tif", {}},
               {16, "exr", {}}, {24, "tif", {}}, {48, "exr", {}}, {16, "tif", {"--threads", "64"}}};
  for (const auto& c : cases) {
    const std::string set = "capped" + std::to_string(c.cap) + (c.options.empty() ? "" : "t");
    SCOPED_TRACE(set + " " + c.kind);
    // The cap as a preload sees it, invisible to iophost but in its failing thread starts.
    const RunResult preloaded =
        render(set + "p",
               "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" THREAD_CAP
               " IOPHOST_TEST_THREAD_CAP=" +
                   std::to_string(c.cap),
               c.options, IOPHOST_PROGRAM, c.kind);
    EXPECT_EQ(preloaded.status, 0) << preloaded.err;
    expect_every_frame(set + "p", c.kind);
    // The cap as a container sets it: the timeout, the shell and iophost in the group.
    const TaskGroup group(c.cap + 1);
    if (!group.made()) continue;
    const RunResult grouped = render(set + "g", group.enter(), c.options, IOPHOST_PROGRAM, c.kind);
    EXPECT_EQ(grouped.status, 0) << grouped.err;
    expect_every_frame(set + "g", c.kind);
  }
}

// As an ordinary user under a process limit (`ulimit -u`), which counts every task of the user's,
// and with the image library asked for more threads than that through its own variable. The user
// is one no other suite runs as, so that the limit leaves the same tasks on every run.
TEST_F(ThreadBudget, AUserProcessLimitGetsEveryFrame) {
  const OrdinaryUser user(OrdinaryUser::Tasks::OwnCount);
  user.give(dir / "");
  for (const auto& entry : std::filesystem::directory_iterator(dir / "")) user.give(entry.path());
  const struct {
    const char* name;
    std::string words;
    std::vector<std::string> options;
    const char* kind;
  } cases[] = {{"threads 64", "", {"--threads", "64"}, "exr"},
               {"the library's variable", "OPENIMAGEIO_THREADS=64", {}, "tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string set = std::string("limited") + (c.options.empty() ? "v" : "t");
    // The leak checker needs a task of its own at exit, which the limit may have left none
    // for; its report goes where that user can write.
    const RunResult run = render(set,
                                 "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0:log_path=stderr\" "
                                 "prlimit --nproc=40:40 " +
                                     user.prefix() + " " + c.words,
                                 c.options, user.program(), c.kind);
    EXPECT_EQ(run.status, 0) << run.err;
    expect_every_frame(set, c.kind);
  }
}

// Too few tasks for even one worker beside the process's own: one line, no frame, no wait. EXR
// alone needs the main thread, one to take signals and one to render; the image library four
// more of its own.
TEST_F(ThreadBudget, TooFewTasksForAnyWorkIsOneLine) {
  for (const auto& [kind, cap] : {std::pair{"exr", 2}, std::pair{"tif", 6}}) {
    SCOPED_TRACE(kind);
    const RunResult run =
        render("none",
               "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" THREAD_CAP
               " IOPHOST_TEST_THREAD_CAP=" +
                   std::to_string(cap),
               {}, IOPHOST_PROGRAM, kind);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("iophost: error: cannot start a thread", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / ("none.1." + std::string(kind))));
  }
}

// Limits too tight for the renderer to start, whose libraries would fail before its first line
// (the loader's error, `terminate called`, a crash): iophost says which, in one line.
TEST_F(ThreadBudget, LimitsTooTightForTheRendererToStartAreOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, and a task of its own";
#endif
  const TaskGroup group(4);      // the timeout, iophost and two more
  const TaskGroup exr_group(3);  // the timeout, iophost and one more
  const struct {
    const char* name;
    const char* kind;
    std::string environment;
    std::string said;
  } cases[] = {
      {"ulimit -v 300 MiB", "tif", "prlimit --as=314572800",
       "iophost: error: an address-space limit (ulimit -v) of 300 MiB is too little to render"},
      {"ulimit -n 5", "tif", "prlimit --nofile=5:5",
       "iophost: error: a descriptor limit (ulimit -n) of 5 is too little to render"},
      {"ulimit -n 5, EXR alone", "exr", "prlimit --nofile=5:5",
       "iophost: error: a descriptor limit (ulimit -n) of 5 is too little to render"},
      {"pids.max of 4", "tif", group.made() ? group.enter() : "",
       "iophost: error: a task cap leaves 2 more tasks to start, and a render needs 6: the "
       "image library's 4 threads, one to take signals and one to render\n"},
      {"pids.max of 3, EXR alone", "exr", exr_group.made() ? exr_group.enter() : "",
       "iophost: error: a task cap leaves 1 more task to start, and a render needs 2: one to "
       "take signals and one to render\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment.empty()) continue;  // no control group could be made here
    const RunResult run = render("tight", c.environment, {}, IOPHOST_PROGRAM, c.kind);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / ("tight.1." + std::string(c.kind))));
  }
  // OpenEXR's library alone starts in what would not hold the image library's.
  const RunResult small = render("small", "prlimit --as=314572800");
  EXPECT_EQ(small.status, 0) << small.err;
  expect_every_frame("small");
}

}  // namespace
}  // namespace iophost_test
