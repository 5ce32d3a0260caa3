// SPDX-License-Identifier: Apache-2.0
#include "render_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "exit_guard.h"
#include "signal_stack.h"

namespace iophost {

RenderPool::RenderPool(unsigned threads) {
  // hardware_concurrency() may return 0 when the count is unknown.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  helpers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // The helpers started so far are kept; run() counts on helpers_.size(), not on the number
      // asked for.
      break;
    }
  }
}

RenderPool::~RenderPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a helper about to wait cannot miss it.
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void RenderPool::run(const std::function<void()>& task,
                     const std::function<void()>& while_waiting) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the address is kept, valid because run() does not return before busy_ is 0. The new
    // round number is what tells helpers that a task is there.
    task_ = &task;
    busy_ = helpers_.size();
    ++round_;
  }
  changed_.notify_all();
  if (!while_waiting || helpers_.empty()) task();
  std::unique_lock<std::mutex> lock(mutex_);
  while (busy_ > 0) {
    if (!while_waiting) {
      changed_.wait(lock, [&] { return busy_ == 0; });
      break;
    }
    // Unlocked for the callback, so that helpers can take the task and report its end meanwhile.
    lock.unlock();
    while_waiting();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return busy_ == 0; });
  }
  task_ = nullptr;
}

void RenderPool::serve() {
  const SignalStack signal_stack;  // a node that overflows the stack is still told
  const ExitGuard exit_guard;      // and one that calls exit() leaves nothing behind
  unsigned long long done = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Comparing rounds keeps a helper from running one task twice, and lets one that starts late
    // still find the round it was counted in.
    changed_.wait(lock, [&] { return stopping_ || round_ != done; });
    if (stopping_) return;
    done = round_;
    const std::function<void()>* task = task_;
    lock.unlock();
    (*task)();
    lock.lock();
    // The last helper wakes run(). Idle helpers wait on the same condition, so notifying just one
    // could wake the wrong thread.
    if (--busy_ == 0) changed_.notify_all();
  }
}

}  // namespace iophost
