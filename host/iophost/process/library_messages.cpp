#include "process/library_messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

#include "process/console.h"

namespace iophost {

namespace {

const size_t kLongestLine = 200;

}  // namespace

namespace {

// The one capture of standard error that every StderrCapture alive shares.
struct SharedCapture {
  std::mutex mutex;
  int users = 0;
  int memfd = -1, saved = -1;  // the capture, and standard error as it was before it
};

SharedCapture& shared() {
  static SharedCapture capture;
  return capture;
}

}  // namespace

StderrCapture::StderrCapture() {
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.users == 0) {
    std::fflush(stderr);
    c.memfd = memfd_create("iophost-library-messages", MFD_CLOEXEC);
    c.saved = c.memfd < 0 ? -1 : dup(STDERR_FILENO);
    if (c.saved < 0 || dup2(c.memfd, STDERR_FILENO) < 0) {
      // Nothing captured: the libraries' messages go to the terminal as they would anyway.
      if (c.saved >= 0) close(c.saved);
      if (c.memfd >= 0) close(c.memfd);
      c.memfd = c.saved = -1;
    }
  }
  ++c.users;
  if (c.memfd >= 0) {
    std::fflush(stderr);
    start_ = lseek(c.memfd, 0, SEEK_END);
  }
}

StderrCapture::~StderrCapture() {
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (--c.users > 0 || c.memfd < 0) return;
  std::fflush(stderr);
  dup2(c.saved, STDERR_FILENO);
  close(c.saved);
  close(c.memfd);
  c.memfd = c.saved = -1;
}

std::string StderrCapture::text() const {
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (start_ < 0 || c.memfd < 0) return "";
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  for (off_t at = static_cast<off_t>(start_);;) {
    const ssize_t n = pread(c.memfd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

std::string one_line(const std::string& text) {
  // Sentences end at a line break or at ". "; a library that fails on every strip of a file
  // says the same sentence for each.
  std::vector<std::string> sentences;
  std::string current;
  auto finish = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    bool seen = current.empty();
    for (const std::string& s : sentences) seen = seen || s == current;
    if (!seen) sentences.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      finish();
    } else if (std::isspace(c) || std::iscntrl(c)) {
      if (!current.empty() && current.back() != ' ') current += ' ';
    } else {
      current += static_cast<char>(c);
      if (c == '.' && i + 1 < text.size() && text[i + 1] == ' ') finish();
    }
  }
  finish();
  std::string line;
  for (const std::string& s : sentences) {
    line += (line.empty() ? "" : line.back() == '.' || line.back() == ':' ? " " : "; ") + s;
  }
  if (line.size() > kLongestLine) {
    line.resize(kLongestLine);
    while (!line.empty() && (line.back() & 0xC0) == 0x80) line.pop_back();  // whole UTF-8 only
    if (!line.empty()) line.pop_back();
    line += "...";
  }
  return line;
}

void warn_if_said(const std::string& where, const std::string& said) {
  const std::string line = one_line(said);
  if (!line.empty()) say_line("iophost: warning: " + where + ": " + line);
}

}  // namespace iophost
