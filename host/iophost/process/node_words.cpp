// SPDX-License-Identifier: Apache-2.0
#include "process/node_words.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "frame_renderer.h"
#include "process/console.h"

namespace iophost {

namespace {

std::string& speaker() {
  static std::string& name = *new std::string;  // never destroyed: a node may speak at exit
  return name;
}

thread_local std::string unfinished;  // of the node's words on this thread, a line begun

void tell_whole_lines() {
  for (size_t end; (end = unfinished.find('\n')) != std::string::npos;) {
    say_line("iophost: node " + speaker() + ": " + unfinished.substr(0, end));
    unfinished.erase(0, end + 1);
  }
}

// As a node's call returns, from a destructor: nothing may escape.
void tell_what_is_left() {
  try {
    tell_whole_lines();
    if (unfinished.empty()) return;
    say_line("iophost: node " + speaker() + ": " + unfinished);
    unfinished.clear();
  } catch (...) {
    unfinished.clear();
  }
}

// Everything but the node's words goes on to descriptor 2, whatever it is at the moment.
bool write_to_descriptor_2(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool take(const char* bytes, size_t size) {
  if (!node_code_running()) return write_to_descriptor_2(bytes, size);
  unfinished.append(bytes, size);
  tell_whole_lines();
  return true;
}

// std::cerr's and std::clog's buffer: nothing kept, each write taken at once.
class NodeWordsBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return take(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize size) override {
    return take(bytes, static_cast<size_t>(size)) ? size : 0;
  }
};

ssize_t write_cookie(void*, const char* bytes, size_t size) {
  return take(bytes, size) ? static_cast<ssize_t>(size) : -1;
}

}  // namespace

void tell_node_words_as_its_own(const std::string& class_name) {
  static std::once_flag installed;
  speaker() = class_name;
  std::call_once(installed, [] {
    static NodeWordsBuffer& buffer = *new NodeWordsBuffer;
    std::cerr.rdbuf(&buffer);
    std::clog.rdbuf(&buffer);
    cookie_io_functions_t io = {nullptr, write_cookie, nullptr, nullptr};
    if (FILE* words = fopencookie(nullptr, "w", io)) {
      setvbuf(words, nullptr, _IONBF, 0);
      stderr = words;
    }
    set_node_code_end_handler(tell_what_is_left);
  });
}

}  // namespace iophost
