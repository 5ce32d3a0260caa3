/*
 * Points descriptor 1 at standard error for an object's lifetime, flushing both stdio and iostream
 * buffers before each switch so text keeps its destination.
 */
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

}  // namespace iophost
