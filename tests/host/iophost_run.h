// SPDX-License-Identifier: Apache-2.0
// Running the iophost program as a user does, and the picture files its tests use.
#ifndef SLATFALL_TESTS_IOPHOST_RUN_H
#define SLATFALL_TESTS_IOPHOST_RUN_H

#include <OpenImageIO/imageio.h>
#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace iophost_test {

struct RunResult {
  int status;
  std::string out, err;
};

/// Runs build/iophost (or `program`) with these arguments, and shell words before it
/// (environment assignments, a ulimit and the like).
RunResult iophost(const std::vector<std::string>& args, const std::string& environment = "",
                  const std::string& program = IOPHOST_PROGRAM);

/// How a background iophost starts: variables set ("NAME=value"), and signals ignored at its
/// start, as nohup ignores SIGHUP.
struct StartOptions {
  std::vector<std::string> environment;
  std::vector<int> ignored_signals;
};

/// Starts build/iophost with these arguments in the background, its standard error into the
/// file `err`; returns its process id, for the test to signal and wait for.
pid_t start_iophost(const std::vector<std::string>& args, const std::string& err,
                    const StartOptions& options = {});

/// Waits until `path` exists, at most a minute.
void wait_for_file(const std::string& path);

/// A fresh directory for one test, removed with it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// iophost as an ordinary user runs it. As root, as CI runs, that is nobody, with copies of
/// build/iophost, its SDK library and Slatfall in a directory of nobody's: the build tree may
/// lie under one only root may enter. As anyone else, that user and the build tree.
class OrdinaryUser {
 public:
  enum class Tasks { Shared, OwnCount };
  /// `OwnCount` runs it as a user id no account has, whose tasks a per-user limit then counts
  /// without the other suites' tasks as nobody.
  explicit OrdinaryUser(Tasks tasks = Tasks::Shared);
  /// Shell words that run the program as that user: put them last before it.
  const std::string& prefix() const { return prefix_; }
  const std::string& program() const { return program_; }
  /// Hands `path` (a file or a directory of the test's) to that user.
  void give(const std::string& path) const;

 private:
  ScratchDir tree_;
  uid_t uid_;
  std::string prefix_, program_;
};

/// The names of the files in a directory.
std::set<std::string> names_in(const std::string& dir);

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

struct Picture {
  OIIO::ImageSpec spec;
  std::vector<float> pixels;  // interleaved, as read with TypeFloat
  float at(int x, int scanline, int channel) const {
    return pixels[(static_cast<size_t>(scanline - spec.y) * static_cast<size_t>(spec.width) +
                   static_cast<size_t>(x - spec.x)) *
                      static_cast<size_t>(spec.nchannels) +
                  static_cast<size_t>(channel)];
  }
};

/// Writes a picture of `spec` with varied samples, which differ from one file name to another,
/// and returns it as read back.
Picture write_test_picture(const std::string& path, const OIIO::ImageSpec& spec);
/// The same for a file of several parts (EXR) or pages (TIFF), one spec each.
void write_test_parts(const std::string& path, const std::vector<OIIO::ImageSpec>& specs);
Picture read_picture(const std::string& path, int part = 0);
/// The headers of every part of a file.
std::vector<OIIO::ImageSpec> read_headers(const std::string& path);
/// Every sample of every part as the file stores it.
std::vector<std::string> read_stored_parts(const std::string& path);

}  // namespace iophost_test

#endif
