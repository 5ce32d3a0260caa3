#include "iophost_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace iophost_test {

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

RunResult iophost(const std::vector<std::string>& args, const std::string& environment) {
  ScratchDir capture;
  std::string command = environment + " " + quoted(IOPHOST_PROGRAM);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(capture / "out") + " 2>" + quoted(capture / "err");
  const int raw = std::system(command.c_str());
  RunResult run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_bytes(capture / "out");
  run.err = read_bytes(capture / "err");
  return run;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "iophost-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Picture write_test_picture(const std::string& path, const OIIO::ImageSpec& spec) {
  Picture p;
  p.spec = spec;
  p.pixels.resize(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height) *
                  static_cast<size_t>(spec.nchannels));
  std::mt19937 random(7);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    p.pixels[i] = static_cast<float>(random() % 4096) / 64.0f + 1.0f;
  }
  auto out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeFloat, p.pixels.data()) ||
      !out->close()) {
    throw std::runtime_error("cannot write test picture " + path);
  }
  return read_picture(path);  // as the file's pixel types hold it
}

Picture read_picture(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
  Picture p;
  p.spec = in->spec();
  p.pixels.resize(static_cast<size_t>(p.spec.width) * static_cast<size_t>(p.spec.height) *
                  static_cast<size_t>(p.spec.nchannels));
  if (!in->read_image(0, 0, 0, p.spec.nchannels, OIIO::TypeFloat, p.pixels.data())) {
    throw std::runtime_error("cannot read pixels of " + path);
  }
  return p;
}

}  // namespace iophost_test
