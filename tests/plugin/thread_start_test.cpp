// SPDX-License-Identifier: Apache-2.0
// A frame rendered where the system refuses new threads (a container's process limit, an
// address-space limit): pthread_create itself fails, as it does there, and the frame must still
// come out whole, from the threads that did start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "frame_renderer.h"
#include "slatfall_node.h"

namespace {

// The call, counted from 1, from which pthread_create fails; 0: none fails.
std::atomic<int> failing_from(0);
std::atomic<int> calls(0);
std::atomic<int> created(0);  // threads that started

}  // namespace

// Defined in the test program, so it comes before the C library's (or a sanitizer's), which it
// calls until told to fail.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const int from = failing_from.load();
  if (from > 0 && ++calls >= from) return EAGAIN;
  const int status = next(thread, attributes, start, argument);
  if (status == 0) ++created;
  return status;
}

namespace slatfall_test {
namespace {

using namespace DD::Image;

TEST(ThreadStart, AThreadThatCannotStartLeavesItsRowsToTheOthers) {
  SlatfallNode node;
  node.edit("size", 7);
  node.edit("grow", 40);
  std::unique_ptr<iophost::PlanarImage> source = test_card(0, 0, 64, 300);
  node.op().set_input(source.get());
  node.op().validate();
  iophost::PlanarImage expected(source->info());
  iophost::render_frame(node.op(), expected, 1);

  const struct {
    const char* name;
    int failing_from;
    bool progress;
  } cases[] = {
      {"the second of four fails", 2, false},
      {"the second fails, with a progress report", 2, true},
      {"none starts", 1, false},
      {"none starts, with a progress report", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    iophost::PlanarImage target(source->info());
    int reported = 0;
    calls = 0;
    failing_from = c.failing_from;
    if (c.progress) {
      iophost::render_frame(node.op(), target, 4, [&](int rows) { reported = rows; });
    } else {
      iophost::render_frame(node.op(), target, 4);
    }
    failing_from = 0;
    EXPECT_GE(calls.load(), c.failing_from);  // the fault did happen
    if (c.progress) {
      EXPECT_EQ(reported, 300);
    }
    int differing = 0;
    for (Channel z = Chan_Red; z <= Chan_Alpha; z = static_cast<Channel>(z + 1)) {
      for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 64; ++x) differing += target.row(z, y)[x] != expected.row(z, y)[x];
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// The threads of a run start once, with its pool: frames after the first start none.
TEST(ThreadStart, APoolStartsItsThreadsOnceForEveryFrame) {
  SlatfallNode node;
  std::unique_ptr<iophost::PlanarImage> source = test_card(0, 0, 64, 300);
  node.op().set_input(source.get());
  node.op().validate();
  iophost::PlanarImage expected(source->info());
  iophost::render_frame(node.op(), expected, 1);

  const int before = created.load();
  iophost::RenderPool pool(4);
  EXPECT_EQ(pool.helpers(), 3u);
  EXPECT_EQ(created.load() - before, 3);
  for (int frame = 0; frame < 5; ++frame) {
    iophost::PlanarImage target(source->info());
    int reported = 0;
    iophost::render_frame(node.op(), target, pool, [&](int rows) { reported = rows; });
    EXPECT_EQ(reported, 300);
    iophost::render_frame(node.op(), target, pool);
    int differing = 0;
    for (Channel z = Chan_Red; z <= Chan_Alpha; z = static_cast<Channel>(z + 1)) {
      for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 64; ++x) differing += target.row(z, y)[x] != expected.row(z, y)[x];
      }
    }
    EXPECT_EQ(differing, 0) << frame;
  }
  EXPECT_EQ(created.load() - before, 3);
}

}  // namespace
}  // namespace slatfall_test
