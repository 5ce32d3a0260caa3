// SPDX-License-Identifier: Apache-2.0
// Preloaded into iophost, it refuses a new thread as a container's task cap does: with
// $IOPHOST_TEST_THREAD_CAP threads of the process alive (the first among them), pthread_create
// fails with EAGAIN.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> alive{1};

struct Start {
  void* (*routine)(void*);
  void* argument;
};

void thread_ended(void*) {
  --alive;
}

void* counted(void* start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  void* result = nullptr;
  pthread_cleanup_push(thread_ended, nullptr);
  result = s.routine(s.argument);
  pthread_cleanup_pop(1);
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static const char* cap_text = std::getenv("IOPHOST_TEST_THREAD_CAP");
  const int cap = cap_text ? std::atoi(cap_text) : 0;
  if (cap > 0 && ++alive > cap) {
    --alive;
    return EAGAIN;
  }
  if (cap <= 0) ++alive;
  Start* start = new (std::nothrow) Start{routine, argument};
  if (!start) {
    --alive;
    return EAGAIN;
  }
  const int status = next(thread, attributes, counted, start);
  if (status != 0) {
    delete start;
    --alive;
  }
  return status;
}
