// SPDX-License-Identifier: Apache-2.0
#include "frame_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using DD::Image::Chan_Black;
using DD::Image::Channel;

namespace iophost {

namespace {

// Rows are handed out in small batches: enough to keep threads apart, few enough to balance.
const int kRowsPerBatch = 8;

}  // namespace

void render_frame(DD::Image::Iop& node, PlanarImage& target, unsigned threads,
                  const std::function<void(int)>& progress) {
  const DD::Image::IopInfo& window = target.info();
  const DD::Image::ChannelSet channels = window.channels;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  node.request(window.x, window.y, window.r, window.t, channels, 1);

  // 64 bits: every worker's last claim steps past the end, which may be close to INT_MAX.
  std::atomic<long long> next(window.y);
  std::atomic<int> done(0);
  unsigned running = 0;  // workers started and not finished yet, under `mutex`
  std::condition_variable finished;
  std::exception_ptr failure;
  std::mutex mutex;
  auto work = [&] {
    DD::Image::Row out(window.x, window.r);
    try {
      for (long long claimed; (claimed = next.fetch_add(kRowsPerBatch)) < window.t;) {
        const int first = static_cast<int>(claimed);
        const int last = static_cast<int>(std::min<long long>(window.t, claimed + kRowsPerBatch));
        for (int y = first; y < last; ++y) {
          out.range(window.x, window.r);
          for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
            out.set_external(z, target.row(z, y));
          }
          node.get(y, window.x, window.r, channels, out);
        }
        done += last - first;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      next = window.t;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) finished.notify_all();
  };

  // Without a progress report to draw, the calling thread is one of the workers. A thread that
  // cannot start (a process or address-space limit) leaves its rows to those that did.
  const unsigned wanted = progress ? threads : threads - 1;
  std::vector<std::thread> pool;
  pool.reserve(wanted);
  for (unsigned i = 0; i < wanted; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      break;
    }
  }
  if (progress && !pool.empty()) {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      lock.unlock();
      progress(done.load());
      lock.lock();
      finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; });
    }
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    work();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(done.load());
}

}  // namespace iophost
