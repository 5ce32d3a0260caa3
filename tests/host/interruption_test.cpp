// SPDX-License-Identifier: Apache-2.0
// A render stopped by a signal: the temporary file goes, one line says what was interrupted, and
// iophost dies by the signal, as Unix tools do, so that a shell sees 128 + its number and stops
// a loop; a signal ignored at its start stays ignored; a slow disk does not hold a signal off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "iophost_run.h"

namespace iophost_test {
namespace {

bool has_temporary_file(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".iophost-") != std::string::npos) return true;
  }
  return false;
}

// The sanitizer's options this test runs with, and `more`.
std::string asan_options_with(const std::string& more) {
  const char* given = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + (given ? std::string(given) + ":" : std::string()) + more;
}

class Interruption : public ::testing::Test {
 protected:
  ScratchDir dir;

  // 400 frames, each long enough to be signalled while it is written.
  void SetUp() override {
    write_test_picture(dir / "in.0001.exr", OIIO::ImageSpec(600, 400, 4, OIIO::TypeFloat));
    for (int f = 2; f <= 400; ++f) {
      const std::string number = std::to_string(10000 + f).substr(1);  // four digits
      std::filesystem::create_symlink("in.0001.exr", dir / ("in." + number + ".exr"));
    }
    // SIGQUIT's default action dumps core.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }

  std::vector<std::string> render(const std::string& frames = "1-400") {
    return {"render", "Slatfall", dir / "in.####.exr", dir / "out.####.exr", "--frames", frames};
  }

  void remove_outputs() {
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
      if (entry.path().filename().string().rfind("out.", 0) == 0) std::filesystem::remove(entry);
    }
  }
};

TEST_F(Interruption, RemovesTheTemporaryFileNamesTheFrameAndDiesByTheSignal) {
  const struct {
    int signal;
    const char* name;
  } signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    const std::string err = dir / "err";
    const pid_t child = start_iophost(render(), err);
    // Signal it while it writes a frame: once the first frame is complete and a temporary file
    // of a later one exists.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(std::filesystem::exists(dir / "out.0001.exr") && has_temporary_file(dir / "")) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, s.signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), s.signal);
    const std::string said = read_bytes(err);
    EXPECT_NE(said.find("iophost: error: interrupted by " + std::string(s.name) + " while making " +
                        (dir / "out.")),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("(frame "), std::string::npos) << said;
    EXPECT_FALSE(has_temporary_file(dir / ""));
    EXPECT_EQ(read_headers(dir / "out.0001.exr").size(), 1u);  // complete frames stay
    remove_outputs();
  }
}

// Ctrl-C reaches the whole foreground group: bash, running iophost in a loop, and iophost. The
// shell stops the loop only when iophost died by the signal.
TEST_F(Interruption, CtrlCStopsTheShellLoopAroundIt) {
  const std::string script = "for f in 1 2 3; do '" + std::string(IOPHOST_PROGRAM) +
                             "' render Slatfall '" + (dir / "in.####.exr") + "' \"" +
                             (dir / "out.$f.####.exr") +
                             "\" --frames 1-400 >/dev/null 2>&1; done; echo the loop went on";
  const pid_t shell = fork();
  if (shell == 0) {
    setpgid(0, 0);
    const int out = open((dir / "said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(shell, 0);
  setpgid(shell, shell);
  wait_for_file(dir / "out.1.0001.exr");
  kill(-shell, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read_bytes(dir / "said"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.2.0001.exr"));
}

// As nohup starts it: SIGHUP ignored. The run goes on through a SIGHUP and completes.
TEST_F(Interruption, ASignalIgnoredAtItsStartStaysIgnored) {
  const std::string err = dir / "err";
  StartOptions nohup;
  nohup.ignored_signals = {SIGHUP};
  const pid_t child = start_iophost(render("1-12"), err, nohup);
  wait_for_file(dir / "out.0001.exr");
  kill(child, SIGHUP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_bytes(err);
  EXPECT_EQ(read_headers(dir / "out.0012.exr").size(), 1u);
}

// Each directory flush takes 5 s, as on a busy file server: SIGTERM, sent while one is under
// way, still ends the run at once, since no flush holds off an interruption.
TEST_F(Interruption, ASlowDiskDoesNotHoldOffASignal) {
  const std::string err = dir / "err";
  StartOptions slow;
  slow.environment = {"LD_PRELOAD=" DISK_FAULTS, "IOPHOST_TEST_SLOW_DIRECTORY_FSYNC=5",
                      asan_options_with("verify_asan_link_order=0")};
  const pid_t child = start_iophost(render("1-12"), err, slow);
  wait_for_file(dir / "out.0001.exr");  // renamed: its directory's flush has begun
  const auto signalled = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LT(seconds, 3.0);  // the flush under way would end 5 s after it began
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(read_bytes(err).find("iophost: error: interrupted by SIGTERM"), std::string::npos)
      << read_bytes(err);
  EXPECT_FALSE(has_temporary_file(dir / ""));
}

// A log collector that stalls: standard error is a pipe that is full and that no one reads, so
// every line iophost writes waits. A signal still ends the run, cleans up and leaves the frames
// before it in place.
TEST_F(Interruption, AStalledLogDoesNotHoldOffASignal) {
  const std::string log = dir / "log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const int held = open(log.c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(held, 0);
  const std::string block(4096, 'x');
  while (write(held, block.data(), block.size()) > 0) {
  }
  const pid_t child = start_iophost(render("1-12"), log);
  wait_for_file(dir / "out.0001.exr");
  const auto signalled = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(held);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_EQ(ended, child) << "still running " << seconds << " s after SIGTERM";
  EXPECT_LT(seconds, 10.0);  // its last words are given up after a second
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(has_temporary_file(dir / ""));
  EXPECT_TRUE(std::filesystem::exists(dir / "out.0001.exr"));
}

// A soft CPU-time limit, as a farm sets one, warns with SIGXCPU before the kernel kills: it is
// an interruption like the others, its frames in place, no temporary file left, the line and
// the summary said, and the process ends by the signal.
TEST_F(Interruption, ASoftCpuTimeLimitIsAnInterruption) {
  const RunResult run = iophost(render(), "ulimit -S -t 1; exec");
  EXPECT_EQ(run.status, 128 + SIGXCPU) << run.err;
  EXPECT_NE(run.err.find("iophost: error: interrupted by SIGXCPU while making "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" of 400 frames in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", interrupted: "), std::string::npos) << run.err;
  EXPECT_FALSE(has_temporary_file(dir / "")) << run.err;
}

}  // namespace
}  // namespace iophost_test
