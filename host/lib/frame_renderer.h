// SPDX-License-Identifier: Apache-2.0
// Rendering every row of a node's output through the SDK's engine path, rows in parallel.
#ifndef IOPHOST_FRAME_RENDERER_H
#define IOPHOST_FRAME_RENDERER_H

#include <functional>

#include "DDImage/Iop.h"
#include "planar_image.h"
#include "render_pool.h"

namespace iophost {

/// While alive, the calling thread runs a node's code for a render: a crash on it is the node's.
class NodeCodeRunning {
 public:
  NodeCodeRunning();
  ~NodeCodeRunning();
  NodeCodeRunning(const NodeCodeRunning&) = delete;
  NodeCodeRunning& operator=(const NodeCodeRunning&) = delete;

 private:
  bool was_;
};

/// Whether the calling thread runs a node's code now; safe to ask in a signal handler.
bool node_code_running();

/// What a thread does as each call of the node's returns: its outermost NodeCodeRunning ends,
/// or a row's engine() returns (null: nothing).
void set_node_code_end_handler(void (*handler)());
void node_call_returned();

/// Asks `node` for every row of `target`'s data window and channels, on the threads of `pool`,
/// into target's planes: a row the node points elsewhere (its input's, passed through by get())
/// is copied in. `target` must not be one of the node's inputs, whose other rows it may read.
/// `progress`, when set, gets rows done so far.
void render_frame(DD::Image::Iop& node, PlanarImage& target, RenderPool& pool,
                  const std::function<void(int rows_done)>& progress = nullptr);

/// render_frame() in steps, for a frame whose rows come in bands: the request of every row,
/// then the rows `y` .. `t` - 1 of each band as it comes, in any order.
void request_frame(DD::Image::Iop& node, const PlanarImage& target);
void render_rows(DD::Image::Iop& node, PlanarImage& target, RenderPool& pool, int y, int t,
                 const std::function<void(int rows_done)>& progress = nullptr);
/// The same for columns asked.x .. asked.r - 1 and asked.channels only, which lie inside
/// target's window and channels; target's other samples are left as they are.
void render_rows(DD::Image::Iop& node, PlanarImage& target, const DD::Image::IopInfo& asked,
                 RenderPool& pool, int y, int t,
                 const std::function<void(int rows_done)>& progress = nullptr);

/// The same on a pool of `threads` threads (0: one per core) of its own.
void render_frame(DD::Image::Iop& node, PlanarImage& target, unsigned threads,
                  const std::function<void(int rows_done)>& progress = nullptr);

}  // namespace iophost

#endif
