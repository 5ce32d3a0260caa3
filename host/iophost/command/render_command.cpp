// SPDX-License-Identifier: Apache-2.0
#include "command/render_command.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "animation/animation.h"
#include "animation/knob_value.h"
#include "command/verify_outputs.h"
#include "host_node.h"
#include "picture/complete_output.h"
#include "picture/picture_reader.h"
#include "picture/picture_writer.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/errors.h"
#include "process/interruption.h"
#include "process/run_log.h"
#include "process/usable_memory.h"
#include "sequence/frame_pipeline.h"
#include "sequence/frame_report.h"
#include "sequence/frame_sequence.h"
#include "sequence/frames_in_flight.h"
#include "sequence/frames_on_disk.h"

namespace iophost {

namespace {

// Renders every part of IN into OUT; `frame` names the frame in messages, empty for a still.
void render_one(HostNode& node, Animation& animation, const std::string& in_path,
                const std::string& out_path, long frame_number, const std::string& frame,
                const RenderSettings& settings) {
  const WorkInProgress making(out_path + frame);
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  try {
    check_output_path(out_path, settings.create_dirs);
    PictureReader reader(in_path);
    const OIIO::ImageSpec& first_part = reader.parts().front();
    const double at = static_cast<double>(frame_number);
    animation.go_to_frame(frame_number,
                          ExpressionScene{at, at, static_cast<double>(first_part.full_width),
                                          static_cast<double>(first_part.full_height)});
    PictureWriter writer(out_path, reader.parts(), settings.command_line, in_path);
    const std::shared_ptr<PicturePart> mask =
        settings.mask.empty() ? nullptr : read_mask(settings.mask, frame_number);
    const size_t parts = reader.parts().size();
    for (size_t index = 0; index < parts; ++index) {
      PicturePart part = reader.read_part(static_cast<int>(index));
      const RenderingNow rendering(node.op().Class(), out_path + frame);
      render_part(node, part, mask.get(), settings.threads, nullptr);
      writer.write_part(static_cast<int>(index), part);
    }
    writer.commit();
  } catch (const std::exception& e) {
    log_frame(frame_number, in_path, out_path, FrameStatus::failed, seconds(), e.what());
    std::rethrow_exception(failure_making(out_path + frame));
  }
  log_frame(frame_number, in_path, out_path, FrameStatus::written, seconds());
}

// As many frames in flight as the threads allow, and as fit in memory at the first frame's size;
// each frame then takes its own share as it is read.
unsigned in_flight(const CommandLine& cl, const FrameList& frames, const std::string& in,
                   unsigned threads) {
  long first = 0;
  FrameList::Cursor(frames).next(first);
  double bytes = 0;
  try {
    bytes = frame_bytes(PictureReader(frame_path(in, first)).parts());
  } catch (const std::exception&) {
    // The first frame will say what is wrong with it.
  }
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return frames_in_flight(cl.frames_in_flight, threads, frames.count(), bytes, usable_memory());
}

// IN's frames as its files on disk give them, as hosts read a sequence: an error names the
// frames missing between the first and the last, unless the run may pass over them.
FrameList frames_found(const std::string& in, bool allow_gaps, bool quiet) {
  const std::vector<long> found = frames_on_disk(in);
  if (found.empty()) {
    throw RunError("cannot read " + in + ": no file of the sequence is there (--frames LIST or " +
                   "--frame N names the frames to render)");
  }
  const std::string missing = missing_frames(found);
  if (!missing.empty() && !allow_gaps) {
    const std::string shown = missing.size() > 80 ? missing.substr(0, 80) + "..." : missing;
    const bool several = missing.find_first_of(",-", 1) != std::string::npos;
    throw RunError("cannot read " + in + (several ? ": frames " : ": frame ") + shown +
                   (several ? " are" : " is") + " missing between " +
                   std::to_string(found.front()) + " and " + std::to_string(found.back()) +
                   " (--allow-gaps renders those there are)");
  }
  const std::string list = frame_list_text(found);
  if (!quiet) {
    say_line("iophost: " + in + ": frames " +
             (list.size() > 80 ? list.substr(0, 80) + "..." : list) + " found on disk");
  }
  return FrameList::parse(list);
}

}  // namespace

int run_render(const CommandLine& cl) {
  log_run_begins(cl.quiet);
  const std::string& in = cl.operands[1];
  const std::string& out = cl.operands[2];
  check_frame_pattern(in, "IN");
  check_frame_pattern(out, "OUT");
  if (!cl.mask.empty()) check_frame_pattern(cl.mask, "--mask");
  const bool in_seq = has_frame_pattern(in), out_seq = has_frame_pattern(out);
  const FrameList frames = !cl.frames.empty() || !in_seq || cl.frame_given
                               ? cl.frames
                               : frames_found(in, cl.allow_gaps, cl.quiet);
  if (cl.allow_gaps && (!in_seq || !cl.frames.empty() || cl.frame_given)) {
    throw UsageError(
        "--allow-gaps goes with IN's frames found on disk: a frame pattern in IN, "
        "and neither --frames nor --frame");
  }
  if (frames.empty() && out_seq && !cl.frame_given) {
    throw UsageError("a frame pattern in OUT needs --frames LIST or --frame N");
  }
  if (!out_seq && frames.count() > 1) {
    throw UsageError(
        "several frames need a frame pattern (#### or %04d) in OUT, one file per "
        "frame");
  }
  if (cl.verify) {
    return verify_outputs(frames.empty() ? FrameList::parse(std::to_string(cl.frame)) : frames,
                          in, out);
  }

  HostNode node(cl.operands[0]);
  for (const auto& [name, value] : cl.sets) apply_setting(node, knob_named(node, name), value);
  Animation animation(node, cl.animation);
  const RenderSettings settings{cl.threads, cl.text, cl.skip_existing, cl.mask, cl.create_dirs};
  if (frames.empty()) {
    const std::string in_path = frame_path(in, cl.frame), out_path = frame_path(out, cl.frame);
    log_frames_planned(1, true);
    if (cl.skip_existing && complete_already(in_path, out_path)) {
      log_frame(cl.frame, in_path, out_path, FrameStatus::skipped, 0);
      if (!cl.quiet && !logging_json()) say_line("iophost: " + out_path + " exists, skipped");
      return 0;
    }
    render_one(node, animation, in_path, out_path, cl.frame,
               in_seq || out_seq ? " (frame " + std::to_string(cl.frame) + ")" : "", settings);
    return 0;
  }
  log_frames_planned(frames.count(), false);
  FrameReport report(frames.count(), cl.quiet);
  render_frames(node, animation, frames, in, out, settings,
                in_flight(cl, frames, in, settings.threads), kFramesMemoryShare * usable_memory(),
                report);
  return 0;
}

}  // namespace iophost
