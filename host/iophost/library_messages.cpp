/*
 * Keeps what is written to descriptor 2 in an in-memory file and folds such text into one line.
 * Swapping the descriptor itself catches C and C++ output alike, from every thread of the process.
 * warn_if_said writes to standard error too, so it belongs after the capture has ended, or its
 * warning is captured as well.
 */
#include "library_messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <vector>

namespace iophost {

namespace {

const size_t kLongestLine = 200;

}  // namespace

StderrCapture::StderrCapture() {
  // Text still buffered from before belongs to the old destination, so it is flushed before the
  // swap.
  std::fflush(stderr);
  capture_ = memfd_create("iophost-library-messages", MFD_CLOEXEC);
  saved_ = capture_ < 0 ? -1 : dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(capture_, STDERR_FILENO) < 0) {
    // Nothing captured: the libraries' messages go to the terminal as they would anyway.
    if (saved_ >= 0) close(saved_);
    if (capture_ >= 0) close(capture_);
    // With both at -1 the destructor restores nothing and text() returns an empty string.
    capture_ = saved_ = -1;
  }
}

StderrCapture::~StderrCapture() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(capture_);
}

std::string StderrCapture::text() const {
  if (capture_ < 0) return "";
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // Reads at its own offset and leaves the file position alone, since writers share it and go on
    // from there.
    const ssize_t n = pread(capture_, buffer, sizeof buffer, at);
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
  // Ends the current sentence and keeps it unless it is empty or was said before: "bad strip. bad
  // strip.\nend" becomes "bad strip. end".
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
    // Drops the lead byte of the character just cut, or else one plain character, so at most 199
    // bytes precede the dots.
    if (!line.empty()) line.pop_back();
    line += "...";
  }
  return line;
}

void warn_if_said(const std::string& where, const std::string& said) {
  const std::string line = one_line(said);
  if (!line.empty()) std::cerr << "iophost: warning: " << where << ": " << line << "\n";
}

}  // namespace iophost
