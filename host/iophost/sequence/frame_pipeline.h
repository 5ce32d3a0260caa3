// SPDX-License-Identifier: Apache-2.0
// A run of frames with several in flight: while one frame renders, the next ones are read and
// decoded and earlier ones encoded and written, each on a thread of its own.
#ifndef IOPHOST_FRAME_PIPELINE_H
#define IOPHOST_FRAME_PIPELINE_H

#include <functional>
#include <memory>
#include <string>

#include "animation/animation.h"
#include "host_node.h"
#include "picture/picture_part.h"
#include "render_pool.h"
#include "sequence/frame_list.h"
#include "sequence/frame_report.h"

namespace iophost {

struct RenderSettings {
  unsigned threads;          // render threads; 0: one per core
  std::string command_line;  // named in each output's Software and history
  bool skip_existing;
  std::string mask;          // the mask input's picture or frame pattern; empty: none
  bool create_dirs = false;  // OUT's missing directories are made
  bool still = false;        // one picture, no frame of a sequence: messages name no frame
  long most_workers = -1;    // threads the pipeline may start for its jobs; -1: as it wants
  long first_frame = 1, last_frame = 1;  // the shot's, as expressions name them
};

/// Renders one read part through the node on the threads of `pool`, with `mask` (when not
/// null) as its mask input: the part's planes become the node's output. `what` names the frame
/// in the node's failures. `rows_done`, when set, gets the share of rows done.
void render_part(HostNode& node, PicturePart& part, PicturePart* mask, RenderPool& pool,
                 const std::string& what, const std::function<void(double)>& rows_done);

/// Whether each row the node makes needs only the same row of its inputs, as a pixel
/// operator's (wrapped or not) does: then a frame's rows may be rendered as they are read.
bool rows_stand_alone(DD::Image::Iop& op);

/// Renders the frames of `frames`, IN and OUT being frame patterns (or pictures, for a still's
/// run of one frame), with at most `in_flight`
/// at once, and while one is in flight no more than fit in `frames_memory` bytes. The node renders
/// one frame at a time, in frame order, each after its animated knobs took that frame's values;
/// outputs are put in place in frame order. The first frame that fails stops the run: the frames
/// before it are completed, those after it abandoned (their temporary files removed), and its error
/// is thrown.
void render_frames(HostNode& node, Animation& animation, const FrameList& frames,
                   const std::string& in, const std::string& out, const RenderSettings& settings,
                   unsigned in_flight, double frames_memory, FrameReport& report);

}  // namespace iophost

#endif
