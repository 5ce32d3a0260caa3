// SPDX-License-Identifier: Apache-2.0
#include "frame_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

using DD::Image::Chan_Black;
using DD::Image::Channel;

namespace iophost {

namespace {

// Rows are handed out in small batches: enough to keep threads apart, few enough to balance.
const int kRowsPerBatch = 8;

thread_local bool in_node_code = false;
std::atomic<void (*)()> node_code_end_handler{nullptr};

}  // namespace

// The earlier state is kept and put back, so when one of these ends inside another on the same
// thread, the flag stays true until the outer one ends.
NodeCodeRunning::NodeCodeRunning() : was_(in_node_code) {
  in_node_code = true;
}

NodeCodeRunning::~NodeCodeRunning() {
  if (!was_) node_call_returned();
  in_node_code = was_;
}

void node_call_returned() {
  if (void (*handler)() = node_code_end_handler.load(std::memory_order_relaxed)) handler();
}

bool node_code_running() {
  return in_node_code;
}

void set_node_code_end_handler(void (*handler)()) {
  node_code_end_handler.store(handler);
}

namespace {

// Row y of `target` as the node left `out`: an engine may point a channel's samples elsewhere
// (at its input's row, passed through by get()), and then they are copied in.
void take_row(const DD::Image::Row& out, const DD::Image::IopInfo& window, PlanarImage& target,
              int y) {
  const size_t width = static_cast<size_t>(window.r - window.x);
  for (Channel z = window.channels.first(); z != Chan_Black; z = window.channels.next(z)) {
    float* mine = target.row(z, y);
    const float* made = out[z];
    if (mine && made && made != mine) {
      std::memmove(mine + window.x, made + window.x, width * sizeof(float));
    }
  }
}

// Rows bottom .. top - 1 on the pool's threads, `done` counting them as they are rendered.
void render_rows_counted(DD::Image::Iop& node, PlanarImage& target,
                         const DD::Image::IopInfo& window, RenderPool& pool, int bottom, int top,
                         std::atomic<int>& done, const std::function<void()>& while_waiting) {
  const DD::Image::ChannelSet channels = window.channels;
  // 64 bits: every worker's last claim steps past the end, which may be close to INT_MAX.
  std::atomic<long long> next(bottom);
  std::exception_ptr failure;
  std::mutex mutex;
  const std::function<void()> work = [&] {
    const NodeCodeRunning node_code;
    try {
      DD::Image::Row out(window.x, window.r);
      for (long long claimed; (claimed = next.fetch_add(kRowsPerBatch)) < top;) {
        const int first = static_cast<int>(claimed);
        const int last = static_cast<int>(std::min<long long>(top, claimed + kRowsPerBatch));
        for (int y = first; y < last; ++y) {
          out.range(window.x, window.r);
          for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
            out.set_external(z, target.row(z, y));
          }
          node.get(y, window.x, window.r, channels, out);
          node_call_returned();
          take_row(out, window, target, y);
        }
        done += last - first;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      next = top;
    }
  };
  pool.run(work, while_waiting);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Must come before render_rows(), which renders without requesting anything itself.
void request_frame(DD::Image::Iop& node, const PlanarImage& target) {
  const DD::Image::IopInfo& window = target.info();
  node.request(window.x, window.y, window.r, window.t, window.channels, 1);
}

void render_rows(DD::Image::Iop& node, PlanarImage& target, RenderPool& pool, int y, int t,
                 const std::function<void(int)>& progress) {
  render_rows(node, target, target.info(), pool, y, t, progress);
}

void render_rows(DD::Image::Iop& node, PlanarImage& target, const DD::Image::IopInfo& asked,
                 RenderPool& pool, int y, int t, const std::function<void(int)>& progress) {
  std::atomic<int> done(0);
  std::function<void()> report;
  if (progress) report = [&] { progress(done.load()); };
  render_rows_counted(node, target, asked, pool, y, t, done, report);
  if (progress) progress(done.load());
}

void render_frame(DD::Image::Iop& node, PlanarImage& target, RenderPool& pool,
                  const std::function<void(int)>& progress) {
  request_frame(node, target);
  render_rows(node, target, pool, target.info().y, target.info().t, progress);
}

void render_frame(DD::Image::Iop& node, PlanarImage& target, unsigned threads,
                  const std::function<void(int)>& progress) {
  RenderPool pool(threads);
  render_frame(node, target, pool, progress);
}

}  // namespace iophost
