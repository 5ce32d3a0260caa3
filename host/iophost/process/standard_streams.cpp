// SPDX-License-Identifier: Apache-2.0
#include "process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "process/errors.h"

namespace iophost {

namespace {

// errno of the first failed write to standard output; later calls overwrite errno itself
// before anyone looks, so it is taken at the write.
std::atomic<int> first_output_error{0};
std::atomic<bool> output_failed{false};
bool stdout_was_closed = false;
const char* const kClosedStandardOutput = "IOPHOST_CLOSED_STANDARD_OUTPUT";

void note_output_failure(int error) {
  if (stdout_was_closed) error = EBADF;  // /dev/full stands in for it: the write had nowhere to go
  int none = 0;
  first_output_error.compare_exchange_strong(none, error);
  output_failed = true;
}

// std::cout's own buffer, writing descriptor 1 itself: C's stdout keeps no trace of which
// write failed or why. C's buffer (a plug-in's printf) is flushed first, to keep the order. It
// has no put area of the stream's: every write comes through the lock, since a node's threads
// may write to std::cout at once (std::cerr, tied to it, flushes it too).
class DescriptorOutput : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::streamsize left = size; left > 0;) {
      if (held_ == sizeof buffer_ && !write_buffer()) return size - left;
      const size_t n = std::min(sizeof buffer_ - held_, static_cast<size_t>(left));
      std::memcpy(buffer_ + held_, bytes, n);
      held_ += n;
      bytes += n;
      left -= static_cast<std::streamsize>(n);
    }
    return size;
  }
  int sync() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_buffer() ? 0 : -1;
  }

 private:
  // Under mutex_.
  bool write_buffer() {
    if (std::fflush(stdout) != 0) note_output_failure(errno);
    const char* next = buffer_;
    const char* const end = buffer_ + held_;
    bool written = true;
    while (next < end) {
      const ssize_t n = write(STDOUT_FILENO, next, static_cast<size_t>(end - next));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        note_output_failure(n < 0 ? errno : EIO);
        written = false;
        break;
      }
      next += n;
    }
    held_ = 0;
    return written;
  }

  std::mutex mutex_;
  char buffer_[1 << 16];
  size_t held_ = 0;
};

}  // namespace

void set_up_standard_streams() {
  // Closed when iophost started, or when the program that replaced itself with this one did.
  const char* said_closed = std::getenv(kClosedStandardOutput);
  stdout_was_closed = said_closed && std::strcmp(said_closed, "1") == 0;
  unsetenv(kClosedStandardOutput);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, those below it being open now. Standard output
    // takes /dev/full, so that no write to it is lost without a word, and names EBADF.
    const bool output = fd == STDOUT_FILENO;
    const int opened =
        open(output ? "/dev/full" : "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) _exit(125);  // nowhere to say it, and nothing yet to clean up
    if (output) {
      stdout_was_closed = true;
      setenv(kClosedStandardOutput, "1", 1);  // for iophost-render, which this one may become
    }
  }
  // Never destroyed: the C++ library flushes std::cout at exit, after function-local statics.
  static DescriptorOutput* const output = new DescriptorOutput;
  std::cout.rdbuf(output);
}

void flush_standard_output() {
  std::cout.flush();
  if (std::fflush(stdout) != 0) note_output_failure(errno);
}

void check_standard_output() {
  flush_standard_output();
  if (output_failed && first_output_error == EPIPE) {
    // The reader went away (`iophost frames … | head -1`): end quietly, as `seq | head` does.
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
  }
  if (output_failed || !std::cout) {
    throw RunError(std::string("cannot write to standard output: ") +
                   std::strerror(first_output_error != 0 ? first_output_error.load() : EIO));
  }
}

}  // namespace iophost
