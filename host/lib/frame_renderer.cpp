// SPDX-License-Identifier: Apache-2.0
#include "frame_renderer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

using DD::Image::Chan_Black;
using DD::Image::Channel;

namespace iophost {

namespace {

// Rows are handed out in small batches: enough to keep threads apart, few enough to balance.
const int kRowsPerBatch = 8;

}  // namespace

void render_frame(DD::Image::Iop& node, PlanarImage& target, RenderPool& pool,
                  const std::function<void(int)>& progress) {
  const DD::Image::IopInfo& window = target.info();
  const DD::Image::ChannelSet channels = window.channels;
  node.request(window.x, window.y, window.r, window.t, channels, 1);

  // 64 bits: every worker's last claim steps past the end, which may be close to INT_MAX.
  std::atomic<long long> next(window.y);
  std::atomic<int> done(0);
  std::exception_ptr failure;
  std::mutex mutex;
  const std::function<void()> work = [&] {
    try {
      DD::Image::Row out(window.x, window.r);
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
  };
  std::function<void()> report;
  if (progress) report = [&] { progress(done.load()); };
  pool.run(work, report);
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(done.load());
}

void render_frame(DD::Image::Iop& node, PlanarImage& target, unsigned threads,
                  const std::function<void(int)>& progress) {
  RenderPool pool(threads);
  render_frame(node, target, pool, progress);
}

}  // namespace iophost
