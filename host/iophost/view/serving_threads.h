// SPDX-License-Identifier: Apache-2.0
// The viewer's server's threads: as many as start, up to the number asked for.
#ifndef IOPHOST_SERVING_THREADS_H
#define IOPHOST_SERVING_THREADS_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iophost {

/// A thread that cannot start (a task cap taken meanwhile by another's threads) is done
/// without: the pool goes on with those that started, and with none, its caller answers on its
/// own thread.
class ServingThreads {
 public:
  /// Starts up to `most` threads, as many as will.
  explicit ServingThreads(size_t most);
  ~ServingThreads();

  /// Whether any thread started: without one, `enqueue` runs the task at once.
  bool threaded() const { return !threads_.empty(); }
  void enqueue(std::function<void()> task);
  void shutdown();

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
