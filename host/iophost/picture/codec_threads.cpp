// SPDX-License-Identifier: Apache-2.0
#include "picture/codec_threads.h"

#include <OpenEXR/IlmThreadPool.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

#if defined(__SANITIZE_THREAD__)
#define IOPHOST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IOPHOST_THREAD_SANITIZER 1
#endif
#endif
#ifdef IOPHOST_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace iophost {

namespace {

// ThreadSanitizer cannot see the codec's pool synchronise, the library not being built with it:
// it is told that each task starts after its call began, and the call returns after every task.
void handed_over(void* rows) {
#ifdef IOPHOST_THREAD_SANITIZER
  __tsan_release(rows);
#else
  (void)rows;
#endif
}

void taken_over(void* rows) {
#ifdef IOPHOST_THREAD_SANITIZER
  __tsan_acquire(rows);
#else
  (void)rows;
#endif
}

// The rows a for_each_row() call shares out, taken one at a time by as many tasks as the pool
// has threads, so that a task queued behind the codec's blocks leaves its rows to the others.
struct SharedRows {
  SharedRows(int count, const std::function<void(int)>& each) : rows(count), row(each) {}

  void take_until_done() {
    for (int j = next++; j < rows; j = next++) {
      if (failed) return;
      try {
        row(j);
      } catch (...) {
        // An exception must not leave a pool thread: it would end the process.
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  }

  const int rows;
  const std::function<void(int)>& row;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr failure;  // under mutex
};

class RowsTask : public IlmThread::Task {
 public:
  RowsTask(IlmThread::TaskGroup* group, SharedRows& rows) : Task(group), rows_(rows) {}
  void execute() override {
    taken_over(&rows_);
    rows_.take_until_done();
    handed_over(&rows_);
  }

 private:
  SharedRows& rows_;
};

}  // namespace

bool set_codec_threads(unsigned threads) {
  IlmThread::ThreadPool& pool = IlmThread::ThreadPool::globalThreadPool();
  try {
    pool.setNumThreads(static_cast<int>(threads));
    return true;
  } catch (const std::system_error&) {
    pool.setNumThreads(0);  // lets go of those that started
    return false;
  }
}

void for_each_row(int rows, const std::function<void(int)>& row) {
  if (rows <= 0) return;
  IlmThread::ThreadPool& pool = IlmThread::ThreadPool::globalThreadPool();
  SharedRows shared(rows, row);
  handed_over(&shared);
  {
    // Its end waits for every task; a pool of no thread runs each as it is added.
    IlmThread::TaskGroup group;
    const int tasks = std::max(1, std::min(rows, pool.numThreads()));
    for (int t = 0; t < tasks; ++t) pool.addTask(new RowsTask(&group, shared));
  }
  taken_over(&shared);
  if (shared.failure) std::rethrow_exception(shared.failure);
}

}  // namespace iophost
