#include "console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace iophost {

StdoutToStderr::StdoutToStderr() {
  std::cout.flush();
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutToStderr::~StdoutToStderr() {
  std::cout.flush();
  std::fflush(stdout);
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
}

ProgressBar::ProgressBar(std::string title)
    : title_(std::move(title)), terminal_(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fputs("\n", stderr);
}

void ProgressBar::show(double fraction, const std::string& detail) {
  if (!terminal_) return;
  const int width = 30;
  const int filled = static_cast<int>(fraction * width + 0.5);
  std::string bar(static_cast<size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
  bar.resize(width, ' ');
  std::fprintf(stderr, "\r%s [%s] %3d%% %s\033[K", title_.c_str(), bar.c_str(),
               static_cast<int>(fraction * 100 + 0.5), detail.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace iophost
