// SPDX-License-Identifier: Apache-2.0
#include "picture/codec_threads.h"

#include <IlmThreadPool.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include "exit_guard.h"
#include "signal_stack.h"

namespace iophost {

namespace {

namespace ilm = ILMTHREAD_NAMESPACE;

// Runs the EXR codec's tasks on a pool of its own threads, picking them by the frame of the thread
// that asked. CodecTurn sets that frame in a thread-local, addTask stamps it with a running number
// on each task it queues, and the threads in serve take the least pair first. One mutex guards the
// queue, the thread list, the counter and the closing flag, and is not held while a task runs.
thread_local long this_threads_frame = 0;

class OldestFirst : public ilm::ThreadPoolProvider {
 public:
  explicit OldestFirst(int count) { start(count); }
  ~OldestFirst() override { finish(); }

  int numThreads() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
  }

  void setNumThreads(int count) override {
    finish();
    start(count);
  }

  void addTask(ilm::Task* task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!threads_.empty()) {
        queued_.push(Queued{this_threads_frame, next_++, task});
        ready_.notify_one();
        return;
      }
    }
    run(task);  // no thread would start: the caller does the work
  }

  void finish() override {
    // Swapping the list out under the lock makes addTask run later tasks on its caller, so the
    // threads being joined can empty the queue and nothing is stranded in it.
    std::vector<std::thread> ending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      ending.swap(threads_);
    }
    ready_.notify_all();
    for (std::thread& thread : ending) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = false;
  }

 private:
  struct Queued {
    long frame;
    uint64_t order;
    ilm::Task* task;
    // priority_queue puts the greatest on top, so the comparison is reversed: frame 3, order 10 is
    // served before frame 5, order 2.
    bool operator<(const Queued& other) const {  // the top of the queue is the least
      return frame != other.frame ? frame > other.frame : order > other.order;
    }
  };

  void start(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;  // those that started serve; with none, callers do the work themselves
      }
    }
  }

  static void run(ilm::Task* task) {
    // Fetched first, because the task is deleted before its group is told; the group may end once
    // its last task is counted.
    ilm::TaskGroup* group = task->group();
    try {
      task->execute();
    } catch (...) {
      // The codec's tasks keep their failures for the caller; one that escaped would end the
      // process from this thread.
    }
    delete task;
    group->finishOneTask();
  }

  void serve() {
    const SignalStack signal_stack;
    const ExitGuard exit_guard;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return closing_ || !queued_.empty(); });
      if (queued_.empty()) return;  // closing, and nothing left to do
      ilm::Task* task = queued_.top().task;
      queued_.pop();
      lock.unlock();
      run(task);
      lock.lock();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::priority_queue<Queued> queued_;
  std::vector<std::thread> threads_;
  uint64_t next_ = 0;
  bool closing_ = false;
};

}  // namespace

void exr_codec_serves_oldest_first() {
  ilm::ThreadPool& pool = ilm::ThreadPool::globalThreadPool();
  // The pool takes ownership of the provider; the thread count is read from the provider being
  // replaced.
  pool.setThreadProvider(new OldestFirst(pool.numThreads()));
}

// Turns nest: each puts back the frame it found. A thread without one asks as frame 0.
CodecTurn::CodecTurn(long frame) : before_(this_threads_frame) {
  this_threads_frame = frame;
}

CodecTurn::~CodecTurn() {
  this_threads_frame = before_;
}

}  // namespace iophost
