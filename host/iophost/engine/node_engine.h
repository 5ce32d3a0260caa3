// SPDX-License-Identifier: Apache-2.0
// A node evaluated for a frame, the one way every command evaluates it: render (whole frames
// and bands), view and the dry run.
#ifndef IOPHOST_NODE_ENGINE_H
#define IOPHOST_NODE_ENGINE_H

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "picture/picture_description.h"

#include "DDImage/Iop.h"
#include "exit_guard.h"
#include "host_node.h"
#include "planar_image.h"
#include "process/crash_report.h"
#include "render_pool.h"

namespace iophost {

/// Inside a catch block: what the node's code threw while `what` was being made (OUT, and its
/// frame), told as a RunError that names the node when the failure is the node's own rather
/// than one of iophost's.
std::exception_ptr node_failure(const std::string& class_name, const std::string& what);

/// Says in a warning that the node's Class() is not the name its class was registered by,
/// which a real host would show as a fault: messages name the node as Class() does.
void warn_of_a_misnamed_class(const HostNode& node);

/// While alive, `node` has `input` (and `mask`, when not null) as its inputs, has been
/// validated and asked for the input's window, and a crash on its threads is told as its own
/// while making `what`. The inputs are disconnected when it goes, so that a render that throws
/// leaves the node holding no picture about to be freed. Its rows are rendered into planes of
/// their own, never the inputs', so that the node may read any row of its inputs at any time.
/// Whatever the node throws while it is validated is thrown as node_failure() says.
class NodeEvaluation {
 public:
  NodeEvaluation(DD::Image::Iop& node, DD::Image::Iop& input, DD::Image::Iop* mask,
                 const std::string& what);
  ~NodeEvaluation();
  NodeEvaluation(const NodeEvaluation&) = delete;
  NodeEvaluation& operator=(const NodeEvaluation&) = delete;

  /// The window and channels the output has: the input's.
  const DD::Image::IopInfo& window() const { return window_; }
  /// Whether the node makes every row, column and channel of the window, as a node whose
  /// _validate took its input's info does; where it does not, the output is left black.
  bool covers_its_window() const { return window_ == asked_; }
  /// Planes for the output, reading as zeros until rendered.
  std::unique_ptr<PlanarImage> output_planes() const;

  /// Rows y .. t - 1 of `output` (made by output_planes()) on the threads of `pool`, where the
  /// node's own info says it makes them; `progress`, when set, gets the rows done so far.
  /// Throws as node_failure() says.
  void render(PlanarImage& output, RenderPool& pool, int y, int t,
              const std::function<void(int rows_done)>& progress = nullptr);

 private:
  DD::Image::Iop& node_;
  const std::string what_;
  const ExitGuard exit_guard_;  // exit() called on the calling thread ends the run cleanly
  const RenderingNow rendering_;
  DD::Image::IopInfo window_;
  DD::Image::IopInfo asked_;  // of the window, what the node's info says it makes
};

/// The node validated and asked for its rows as it would be for a frame whose IN (and mask,
/// when not null) have these headers, through inputs that hold no samples: what a dry run
/// asks of it. Throws as node_failure() says.
void validate_for(DD::Image::Iop& node, const PictureSpec& in, const PictureSpec* mask,
                  const std::string& what);

}  // namespace iophost

#endif
