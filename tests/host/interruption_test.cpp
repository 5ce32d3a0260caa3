// SPDX-License-Identifier: Apache-2.0
// A render stopped by a signal: the temporary file goes, one line says what was interrupted,
// and the exit status is 128 + the signal number.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

TEST(Interruption, RemovesTheTemporaryFileAndNamesTheFrame) {
  ScratchDir dir;
  write_test_picture(dir / "in.0001.exr", OIIO::ImageSpec(600, 400, 4, OIIO::TypeFloat));
  for (int f = 2; f <= 400; ++f) {
    const std::string number = std::to_string(10000 + f).substr(1);  // four digits
    std::filesystem::create_symlink("in.0001.exr", dir / ("in." + number + ".exr"));
  }
  const struct {
    int signal;
    const char* name;
  } signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    const std::string err = dir / "err";
    const pid_t child = start_iophost(
        {"render", "Slatfall", dir / "in.####.exr", dir / "out.####.exr", "--frames", "1-400"},
        err);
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
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + s.signal);
    const std::string said = read_bytes(err);
    EXPECT_NE(said.find("iophost: error: interrupted by " + std::string(s.name) + " while making " +
                        (dir / "out.")),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("(frame "), std::string::npos) << said;
    EXPECT_FALSE(has_temporary_file(dir / ""));
    EXPECT_EQ(read_headers(dir / "out.0001.exr").size(), 1u);  // complete frames stay
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
      if (entry.path().filename().string().rfind("out.", 0) == 0) std::filesystem::remove(entry);
    }
  }
}

}  // namespace
}  // namespace iophost_test
