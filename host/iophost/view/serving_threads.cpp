// SPDX-License-Identifier: Apache-2.0
#include "view/serving_threads.h"

#include <system_error>

namespace iophost {

// Runs queued tasks, oldest first, on threads started once here. enqueue adds a task under mutex_
// and wakes one thread in serve, while shutdown sets closing_, wakes them all and joins them.
ServingThreads::ServingThreads(size_t most) {
  for (size_t i = 0; i < most; ++i) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ServingThreads::~ServingThreads() {
  shutdown();
}

void ServingThreads::enqueue(std::function<void()> task) {
  if (threads_.empty()) return task();  // on the caller's thread, one request at a time
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  queued_.notify_one();
}

void ServingThreads::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ServingThreads::serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
      // Empty here means closing_ is set; tasks still queued at shutdown are run before the
      // threads leave.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run with mutex_ released, so other threads can queue and take tasks meanwhile.
    task();
  }
}

}  // namespace iophost
