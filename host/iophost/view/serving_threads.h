// SPDX-License-Identifier: Apache-2.0
// The viewer's server's threads: as many as start, up to the number asked for.
#ifndef IOPHOST_SERVING_THREADS_H
#define IOPHOST_SERVING_THREADS_H

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iophost {

/// The HTTP library's own pool ends the process when a thread of it cannot start (a task cap
/// taken meanwhile by another's threads); this one goes on with those that started, and with
/// none, answers on the listening thread itself.
class ServingThreads : public httplib::TaskQueue {
 public:
  /// Starts up to `most` threads, as many as will.
  explicit ServingThreads(size_t most);
  ~ServingThreads() override;

  void enqueue(std::function<void()> task) override;
  void shutdown() override;

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;  // under mutex_
  bool closing_ = false;                     // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace iophost

#endif
