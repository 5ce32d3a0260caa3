// SPDX-License-Identifier: Apache-2.0
#include "iophost_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace iophost_test {

namespace {

// Wraps a word so the shell passes it on unchanged. Inside single quotes only the quote itself is
// special, so each one closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. An empty string becomes '', which still counts as an argument.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

RunResult iophost(const std::vector<std::string>& args, const std::string& environment,
                  const std::string& program) {
  ScratchDir capture;
  // `environment` goes in unquoted so that the shell parses it: assignments, or a whole command
  // such as a ulimit ended by a semicolon, take effect before the program. The redirections added
  // below then apply to the last command only.
  std::string command = environment + " " + quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(capture / "out") + " 2>" + quoted(capture / "err");
  // Blocks until the command ends. A signal can show up either as the shell's own exit status of
  // 128 + n or as the shell's death, if it replaced itself with the program; both give the same
  // `status`.
  const int raw = std::system(command.c_str());
  RunResult run;
  // Ended by a signal: 128 + its number, as a shell tells it.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  run.out = read_bytes(capture / "out");
  run.err = read_bytes(capture / "err");
  return run;
}

pid_t start_iophost(const std::vector<std::string>& args, const std::string& err,
                    const StartOptions& options) {
  // These pointers borrow the strings of `args`, which outlive the call; execv needs the closing
  // null pointer.
  std::vector<char*> argv = {const_cast<char*>(IOPHOST_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves the forked copy of the test without running its exit handlers or flushing its
    // stdio buffers a second time.
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
    for (const std::string& assignment : options.environment) {
      // putenv keeps the pointer instead of copying, which is enough here: the string lives until
      // execv. Only the child's environment changes.
      putenv(const_cast<char*>(assignment.c_str()));
    }
    // An ignored signal stays ignored across execv, whereas a handler would be reset to the
    // default.
    for (int s : options.ignored_signals) signal(s, SIG_IGN);
    execv(IOPHOST_PROGRAM, argv.data());
    // Reached only when execv fails; whoever waits for the child sees status 127.
    _exit(127);
  }
  if (child < 0) throw std::runtime_error("cannot fork");
  return child;
}

// Returns quietly when the minute is up, so a caller that depends on the file must check for it.
void wait_for_file(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "iophost-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and makes a directory
  // only its owner may enter.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {

const uid_t kNobody = 65534;

// Takes the first id from 60000 up that the user database doesn't know; `kNobody` itself is
// excluded.
uid_t uid_of_no_account() {
  for (uid_t uid = 60000; uid < kNobody; ++uid) {
    if (!getpwuid(uid)) return uid;
  }
  throw std::runtime_error("every user id from 60000 to 65533 has an account");
}

}  // namespace

OrdinaryUser::OrdinaryUser(Tasks tasks) : uid_(kNobody), program_(IOPHOST_PROGRAM) {
  // Without root, `prefix_` stays empty and `program_` is the build's own, so the same call to
  // iophost() works for either user.
  if (geteuid() != 0) return;
  if (tasks == Tasks::OwnCount) uid_ = uid_of_no_account();
  namespace fs = std::filesystem;
  fs::create_directories(tree_ / "lib");
  fs::create_directories(tree_ / "plugins");
  fs::copy_file(IOPHOST_PROGRAM, tree_ / "iophost");
  fs::copy_file(IOPHOST_RENDERER, tree_ / "iophost-render");  // which render for it
  fs::copy_file(IOPHOST_EXR_RENDERER, tree_ / "iophost-render-exr");
  fs::copy_file(SLATFALL_MODULE, tree_ / "plugins/Slatfall.so");
  fs::copy_file(DDIMAGE_LIBRARY, tree_ / "lib/libDDImage.so");
  for (const auto& entry : fs::recursive_directory_iterator(tree_ / "")) give(entry.path());
  // The recursive walk yields what is inside the tree but not its root, which would otherwise stay
  // closed to the new owner.
  give(tree_ / "");
  program_ = tree_ / "iophost";
  const std::string id = std::to_string(uid_);
  // The group id is the same number as the user id, as in give(), and root's supplementary groups
  // are dropped. The library path is set by env after the switch of user.
  prefix_ = "setpriv --reuid=" + id + " --regid=" + id +
            " --clear-groups env LD_LIBRARY_PATH=" + quoted(tree_ / "lib");
}

void OrdinaryUser::give(const std::string& path) const {
  if (geteuid() == 0 && chown(path.c_str(), uid_, uid_) != 0) {
    throw std::runtime_error("cannot give " + path + " to user " + std::to_string(uid_));
  }
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string read_bytes(const std::string& path) {
  // A file that can't be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {

// Each file's name (not its folder, which differs from run to run) and part seed its samples,
// so that the frames of a sequence all differ, and a frame taken for another is caught.
std::uint32_t seed_of(const std::string& path, size_t part) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : std::filesystem::path(path).filename().string() + "/" + std::to_string(part)) {
    // The cast keeps bytes above 127 from being sign-extended into the upper bits; the product
    // wraps modulo 2^32.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

std::vector<float> varied_samples(const OIIO::ImageSpec& spec, std::uint32_t seed) {
  std::vector<float> samples(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height) *
                             static_cast<size_t>(spec.nchannels));
  std::mt19937 random(seed);
  // Multiples of 1/64 from 1 to 64.984375 (4095 / 64 + 1), never 0, so a sample left black stands
  // out. The same seed gives the same samples on every run.
  for (float& s : samples) s = static_cast<float>(random() % 4096) / 64.0f + 1.0f;
  // Integer types hold 0 to 1: above it every sample would be the largest one.
  if (!spec.format.is_floating_point()) {
    // Undoes the offset and scales down: 64.984375 becomes 4095 / 4096, just below 1.
    for (float& s : samples) s = (s - 1.0f) / 64.0f;
  }
  return samples;
}

}  // namespace

Picture write_test_picture(const std::string& path, const OIIO::ImageSpec& spec) {
  write_test_parts(path, {spec});
  return read_picture(path);  // as the file's pixel types hold it
}

void write_test_parts(const std::string& path, const std::vector<OIIO::ImageSpec>& specs) {
  auto out = OIIO::ImageOutput::create(path);
  // The first open announces the specs of all parts and starts part 0, so the loop appends only
  // from part 1 on. The first failure ends the loop through `ok`.
  bool ok = out && out->open(path, static_cast<int>(specs.size()), specs.data());
  for (size_t i = 0; ok && i < specs.size(); ++i) {
    ok = (i == 0 || out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage)) &&
         out->write_image(OIIO::TypeFloat, varied_samples(specs[i], seed_of(path, i)).data());
  }
  // Closing can fail too, as the last data may be written only then.
  if (!ok || !out->close()) throw std::runtime_error("cannot write test picture " + path);
}

std::vector<OIIO::ImageSpec> read_headers(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
  std::vector<OIIO::ImageSpec> specs;
  // Seeking past the last part fails, which ends the loop.
  for (int part = 0; in->seek_subimage(part, 0); ++part) specs.push_back(in->spec());
  return specs;
}

std::vector<std::string> read_stored_parts(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
  std::vector<std::string> parts;
  for (int part = 0; in->seek_subimage(part, 0); ++part) {
    // The native size counts each channel in its own stored type, and TypeUnknown below asks for
    // the samples without conversion, so parts can be compared byte for byte.
    std::string stored(in->spec().image_bytes(true), '\0');
    if (!in->read_image(part, 0, 0, in->spec().nchannels, OIIO::TypeUnknown, stored.data())) {
      throw std::runtime_error("cannot read pixels of " + path);
    }
    parts.push_back(stored);
  }
  return parts;
}

Picture read_picture(const std::string& path, int part) {
  auto in = OIIO::ImageInput::open(path);
  // A `part` the file doesn't have is reported in the same way as a file that can't be opened.
  if (!in || !in->seek_subimage(part, 0)) {
    throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
  }
  Picture p;
  p.spec = in->spec();
  p.pixels.resize(static_cast<size_t>(p.spec.width) * static_cast<size_t>(p.spec.height) *
                  static_cast<size_t>(p.spec.nchannels));
  if (!in->read_image(part, 0, 0, p.spec.nchannels, OIIO::TypeFloat, p.pixels.data())) {
    throw std::runtime_error("cannot read pixels of " + path);
  }
  return p;
}

}  // namespace iophost_test
