// SPDX-License-Identifier: Apache-2.0
// The threads that render a node's rows, started once for a whole run rather than for each
// frame or part.
#ifndef IOPHOST_RENDER_POOL_H
#define IOPHOST_RENDER_POOL_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iophost {

/// `threads` threads of rendering in all (0: one per core): the caller's and helpers. A helper
/// that cannot start (a process or address-space limit) leaves its work to the others. Runs one
/// task at a time; not for several callers at once.
class RenderPool {
 public:
  explicit RenderPool(unsigned threads);
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  /// Runs `task` on every helper and returns once each has returned. Without `while_waiting`
  /// the calling thread runs `task` too; with it, the caller calls `while_waiting` about every
  /// 50 ms instead (and runs `task` itself when no helper started). `task` must not throw.
  void run(const std::function<void()>& task, const std::function<void()>& while_waiting = {});

  /// The helpers that started.
  size_t helpers() const { return helpers_.size(); }

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* task_ = nullptr;  // under mutex_
  unsigned long long round_ = 0;                 // tasks given, under mutex_
  size_t busy_ = 0;                              // helpers still on the task, under mutex_
  bool stopping_ = false;                        // under mutex_
  std::vector<std::thread> helpers_;
};

}  // namespace iophost

#endif
