// SPDX-License-Identifier: Apache-2.0
#include "process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "process/errors.h"

namespace iophost {

namespace {

// errno of the first failed write to standard output; later calls overwrite errno itself
// before anyone looks, so it is taken at the write.
int first_output_error = 0;
bool output_failed = false;

void note_output_failure(int error) {
  if (!output_failed) first_output_error = error;
  output_failed = true;
}

// std::cout's own buffer, writing descriptor 1 itself: C's stdout keeps no trace of which
// write failed or why. C's buffer (a plug-in's printf) is flushed first, to keep the order.
class DescriptorOutput : public std::streambuf {
 public:
  DescriptorOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!write_buffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return write_buffer() ? 0 : -1; }

 private:
  bool write_buffer() {
    if (std::fflush(stdout) != 0) note_output_failure(errno);
    const char* next = pbase();
    bool written = true;
    while (next < pptr()) {
      const ssize_t n = write(STDOUT_FILENO, next, static_cast<size_t>(pptr() - next));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        note_output_failure(n < 0 ? errno : EIO);
        written = false;
        break;
      }
      next += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return written;
  }
  char buffer_[1 << 16];
};

}  // namespace

void set_up_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, those below it being open now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) _exit(125);  // nowhere to say it, and nothing yet to clean up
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
  if (output_failed || !std::cout) {
    throw RunError(std::string("cannot write to standard output: ") +
                   std::strerror(first_output_error != 0 ? first_output_error : EIO));
  }
}

}  // namespace iophost
