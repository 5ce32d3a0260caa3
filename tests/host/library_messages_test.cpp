// SPDX-License-Identifier: Apache-2.0
// The libraries' words on standard error, captured while several files are at work at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "process/library_messages.h"

namespace iophost {
namespace {

void say_on_stderr(const std::string& text) {
  ASSERT_EQ(write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Frames in flight: captures that overlap, as files are read and written side by side. Each
// word is told once, with the first capture alive to ask that was there when it was said.
TEST(LibraryMessages, OverlappingCapturesTellEachWordOnce) {
  std::string told;
  auto a = std::make_unique<StderrCapture>();
  say_on_stderr("one.");
  auto b = std::make_unique<StderrCapture>();
  std::fprintf(stderr, "two.");  // through C's stdio too
  told += b->text();
  EXPECT_EQ(told, "two.");
  say_on_stderr("three.");
  told += a->text();
  a.reset();
  auto c = std::make_unique<StderrCapture>();
  say_on_stderr("four.");
  told += b->text() + c->text();
  b.reset();
  told += c->text();
  c.reset();
  EXPECT_EQ(told, "two.one.three.four.");
  // A capture that ends without asking leaves nothing for the next one.
  {
    StderrCapture quiet;
    say_on_stderr("unasked.");
  }
  StderrCapture next;
  EXPECT_EQ(next.text(), "");
}

// More than a pipe holds, said at once by a library that nobody reads from meanwhile.
TEST(LibraryMessages, ALongMessageNeverBlocksItsWriter) {
  StderrCapture capture;
  const std::string megabyte(1 << 20, 'x');
  say_on_stderr(megabyte);
  EXPECT_EQ(capture.text(), megabyte);
}

}  // namespace
}  // namespace iophost
