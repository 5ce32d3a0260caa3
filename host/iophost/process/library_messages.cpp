// SPDX-License-Identifier: Apache-2.0
#include "process/library_messages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "process/console.h"

namespace iophost {

namespace {

const size_t kLongestLine = 200;

}  // namespace

namespace {

// The one capture of standard error that every StderrCapture alive shares: a pipe in place of
// descriptor 2, which a thread of its own drains into `words` so that no library ever blocks
// on it. `words` holds only what a capture alive may still take, so it does not grow with the
// run.
struct SharedCapture {
  std::mutex lifecycle;  // starting and ending the capture, and `users`
  int users = 0;
  int saved = -1, pipe_out = -1;  // standard error as it was, and the pipe's end we read
  int stop = -1;  // told when the capture ends, in case a library still holds a copy of the pipe
  std::thread drain;

  std::mutex mutex;   // what follows, which the draining thread shares
  std::string words;  // what was said from `base` on, an offset in all that was ever said
  long long base = 0;
  std::map<long long, long long> taken;  // spans already told, begin to end, apart
  std::multiset<long long> starts;       // of the captures alive

  long long end() const { return base + static_cast<long long>(words.size()); }

  // Under `mutex`. False once every write end is closed.
  bool read_pipe() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pipe_out, buffer, sizeof buffer);
      if (n > 0) {
        words.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return n < 0;  // EAGAIN: all read for now; 0: the end
      }
    }
  }

  // Under `mutex`: what was said from `from` on and not told yet, which counts as told now.
  std::string take_from(long long from) {
    std::string text;
    long long at = from;
    auto span = taken.upper_bound(from);
    if (span != taken.begin() && std::prev(span)->second > at) at = std::prev(span)->second;
    for (; at < end(); ++span) {
      const long long until = span == taken.end() ? end() : span->first;
      if (until > at) {
        text += words.substr(static_cast<size_t>(at - base), static_cast<size_t>(until - at));
      }
      if (span == taken.end()) break;
      at = std::max(at, span->second);
    }
    // [from, end) is told now: one span in place of those it touches.
    long long begin = from, finish = end();
    auto first = taken.upper_bound(from);
    if (first != taken.begin() && std::prev(first)->second >= from) --first;
    while (first != taken.end() && first->first <= finish) {
      begin = std::min(begin, first->first);
      finish = std::max(finish, first->second);
      first = taken.erase(first);
    }
    taken[begin] = finish;
    return text;
  }

  // Under `mutex`: forgets what no capture alive can take, having been said before each began.
  void forget_unreachable() {
    const long long keep = starts.empty() ? end() : *starts.begin();
    if (keep <= base) return;
    words.erase(0, static_cast<size_t>(keep - base));
    base = keep;
    while (!taken.empty() && taken.begin()->second <= base) taken.erase(taken.begin());
  }
};

SharedCapture& shared() {
  // Never destroyed: a library may call exit() while a capture's thread drains, and a
  // running std::thread destroyed ends the process with std::terminate.
  static SharedCapture& capture = *new SharedCapture;
  return capture;
}

void drain_until_closed(SharedCapture& c) {
  for (;;) {
    pollfd ready[2] = {{c.pipe_out, POLLIN, 0}, {c.stop, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.read_pipe() || ready[1].revents != 0) return;
  }
}

// A sanitizer's runtime in a process not built with it, as a plug-in's developer preloads one
// for a plug-in built with it: its reports go to descriptor 2, where a capture would fold them
// into a file's warning, or lose them with the process they end. iophost's own sanitizer
// builds write their reports to files instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IOPHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IOPHOST_SANITIZED 1
#endif
#endif

bool sanitizer_preloaded() {
#ifdef IOPHOST_SANITIZED
  return false;
#else
  return dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace") != nullptr;
#endif
}

// Under `lifecycle`, with no capture alive. False when there is nothing to capture with, or
// when standard error is left alone for a sanitizer's reports.
bool start_capture(SharedCapture& c) {
  static const bool left_alone = sanitizer_preloaded();
  if (left_alone) {
    static std::once_flag said;
    std::call_once(said, [] {
      say_line(
          "iophost: note: a sanitizer's runtime is loaded: its reports and the image "
          "libraries' words reach standard error as they come");
    });
    return false;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  c.saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (c.saved < 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 || dup2(ends[1], STDERR_FILENO) < 0) {
    if (c.saved >= 0) close(c.saved);
    close(ends[0]);
    close(ends[1]);
    c.saved = -1;
    return false;
  }
  close(ends[1]);  // descriptor 2 is the pipe's only way in
  c.pipe_out = ends[0];
  c.stop = eventfd(0, EFD_CLOEXEC);
  try {
    if (c.stop < 0) throw std::system_error(errno, std::generic_category());
    c.drain = std::thread(drain_until_closed, std::ref(c));
  } catch (const std::system_error&) {
    dup2(c.saved, STDERR_FILENO);
    close(c.saved);
    close(c.pipe_out);
    if (c.stop >= 0) close(c.stop);
    c.saved = c.pipe_out = c.stop = -1;
    return false;
  }
  return true;
}

// Under `lifecycle`, when the last capture ends: standard error is itself again, and the
// draining thread reads to the pipe's end and stops.
void end_capture(SharedCapture& c) {
  std::fflush(stderr);
  dup2(c.saved, STDERR_FILENO);
  close(c.saved);
  const uint64_t one = 1;
  if (write(c.stop, &one, sizeof one) != sizeof one) {
    // Cannot fail on a fresh eventfd; were it to, the pipe's end still stops the thread.
  }
  c.drain.join();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.read_pipe();
  close(c.pipe_out);
  close(c.stop);
  c.saved = c.pipe_out = c.stop = -1;
  c.base = c.end();
  c.words.clear();
  c.taken.clear();
}

}  // namespace

StderrCapture::StderrCapture() {
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lifecycle(c.lifecycle);
  std::fflush(stderr);
  if (c.users == 0 && !start_capture(c)) return;  // the libraries' words go where they would
  ++c.users;
  std::lock_guard<std::mutex> lock(c.mutex);
  c.read_pipe();
  start_ = c.end();
  c.starts.insert(start_);
}

StderrCapture::~StderrCapture() {
  if (start_ < 0) return;
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lifecycle(c.lifecycle);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.starts.erase(c.starts.find(start_));
    c.forget_unreachable();
  }
  if (--c.users == 0) end_capture(c);
}

std::string StderrCapture::text() const {
  if (start_ < 0) return "";
  std::fflush(stderr);
  SharedCapture& c = shared();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.read_pipe();
  return c.take_from(start_);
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

namespace {

// What a library said while it did not fail, as one warning line about `where`.
void warn_if_said(const std::string& where, const std::string& said) {
  const std::string line = one_line(said);
  if (!line.empty()) say_line("iophost: warning: " + where + ": " + line);
}

}  // namespace

CaptureThenWarn::CaptureThenWarn(std::string where)
    : where_(std::move(where)), exceptions_(std::uncaught_exceptions()) {}

CaptureThenWarn::~CaptureThenWarn() {
  if (!where_.empty() && std::uncaught_exceptions() == exceptions_) warn_if_said(where_, text());
}

}  // namespace iophost
