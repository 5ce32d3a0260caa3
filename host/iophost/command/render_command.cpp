// SPDX-License-Identifier: Apache-2.0
#include "command/render_command.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "animation/animation.h"
#include "animation/knob_expression.h"
#include "animation/knob_value.h"
#include "command/verify_outputs.h"
#include "engine/node_engine.h"
#include "host_node.h"
#include "picture/complete_output.h"
#include "picture/picture_libraries.h"
#include "picture/picture_writer.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/descriptor_budget.h"
#include "process/errors.h"
#include "process/interruption.h"
#include "process/node_words.h"
#include "process/run_log.h"
#include "process/usable_memory.h"
#include "sequence/frame_pipeline.h"
#include "sequence/frame_report.h"
#include "sequence/frame_sequence.h"
#include "sequence/frames_in_flight.h"
#include "sequence/frames_on_disk.h"

namespace iophost {

namespace {

// As many frames in flight as the threads allow, and as fit in memory at the first frame's size;
// each frame then takes its own share as it is read.
unsigned in_flight(const CommandLine& cl, const FrameList& frames, const std::string& in,
                   unsigned threads) {
  if (frames.count() <= 1) return frames_within_descriptors(1, descriptors_left());
  long first = 0;
  FrameList::Cursor(frames).next(first);
  double bytes = 0;
  try {
    bytes = frame_bytes(open_picture(frame_path(in, first))->parts());
  } catch (const std::exception&) {
    // The first frame will say what is wrong with it.
  }
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return frames_within_descriptors(
      frames_in_flight(
          cl.frames_in_flight, threads, frames.count(), bytes, usable_memory(),
          picture_library() == PictureLibrary::OpenExr ? kThreadsAnExrFrame : kThreadsAFrame),
      descriptors_left());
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

// Of the frames asked for, those whose IN is there: the others are named before anything
// renders, unless the run may pass over them. A run of a single frame reads it and says.
FrameList frames_there(const std::string& in, const FrameList& frames, bool allow_gaps,
                       bool quiet) {
  const size_t kMostNamed = 1000;
  std::vector<long> there, missing;
  long missing_count = 0;
  long frame = 0;
  for (FrameList::Cursor cursor(frames); cursor.next(frame);) {
    std::error_code ec;
    // A file that cannot be looked at is left for its read to say why.
    const bool exists = std::filesystem::exists(frame_path(in, frame), ec) || ec;
    if (exists) {
      if (allow_gaps) there.push_back(frame);
      continue;
    }
    ++missing_count;
    if (missing.size() < kMostNamed) missing.push_back(frame);
    if (!allow_gaps && missing.size() == kMostNamed) break;  // enough to name
  }
  if (missing.empty()) return frames;
  const std::string list = frame_list_text(missing);
  const std::string shown = list.size() > 80 ? list.substr(0, 80) + "..." : list;
  const bool several = missing_count > 1;
  const std::string named = (several ? "frames " : "frame ") + shown;
  if (!allow_gaps) {
    throw RunError("cannot read " + in + ": " + named + (several ? " are" : " is") +
                   " missing (--allow-gaps renders those there are)");
  }
  if (there.empty())
    throw RunError("cannot read " + in + ": no file of the frames asked for is there");
  if (!quiet) {
    say_line("iophost: " + in + ": " + named + (several ? " are" : " is") +
             " missing, passed over");
  }
  return FrameList::parse(frame_list_text(there));
}

// A value given to a knob that the node's other knobs leave disabled is kept, as a host keeps
// it, but changes nothing while the knob stays so: say it, once for each knob.
void note_disabled_knobs(HostNode& node, const CommandLine& cl) {
  std::vector<std::string> given;
  for (const auto& set : cl.sets) given.push_back(set.first);
  for (const TypedKey& key : cl.animation.keys) given.push_back(key.knob);
  for (const auto& expression : cl.animation.expressions) given.push_back(expression.first);
  std::set<std::string> noted;
  for (const std::string& name : given) {
    const DD::Image::Knob& knob = node.knob(name);
    if (knob.enabled() || !noted.insert(name).second) continue;
    say_line("iophost: note: knob " + name + " is disabled by the node's other knobs: its value " +
             "is kept, and changes nothing while it stays disabled");
  }
}

// --dry-run: what a render would meet before its first frame is read, and the knobs' values
// at every frame, checked, the node validated with them as a render validates it, IN's first
// frame's headers standing for every frame's; nothing is rendered or written.
int dry_run(HostNode& node, Animation& animation, const FrameList& run, const std::string& in,
            const std::string& out, const RenderSettings& settings, bool quiet) {
  long first = 0;
  FrameList::Cursor(run).next(first);
  const std::vector<PictureSpec> parts = open_picture(frame_path(in, first))->parts();
  std::vector<PictureSpec> mask;
  if (!settings.mask.empty()) mask = open_picture(frame_path(settings.mask, first))->parts();
  const std::string first_out = frame_path(out, first);
  if (!settings.create_dirs) check_output_path(first_out);
  check_output_layout(first_out, parts);
  ExpressionScene scene;
  scene.first_frame = static_cast<double>(settings.first_frame);
  scene.last_frame = static_cast<double>(settings.last_frame);
  scene.width = parts.front().full_width;
  scene.height = parts.front().full_height;
  long frame = 0;
  for (FrameList::Cursor cursor(run); cursor.next(frame);) {
    const std::string what =
        settings.still ? out : frame_path(out, frame) + " (frame " + std::to_string(frame) + ")";
    // exit() called by the node is a failure, as in a render, not the dry run's success.
    const WorkInProgress in_progress(what + ", in a dry run", 0);
    try {
      animation.go_to_frame(frame, scene);
    } catch (...) {
      std::rethrow_exception(node_failure(node.op().Class(), what));
    }
    for (const PictureSpec& part : parts) {
      validate_for(node.op(), part, mask.empty() ? nullptr : &mask.front(), what);
    }
  }
  if (!quiet) {
    say_line("iophost: dry run: " + std::to_string(run.count()) +
             (run.count() == 1 ? " frame" : " frames") + " from " + in + " to " + out +
             " would render; nothing was read past the first headers, nothing written");
  }
  return 0;
}

}  // namespace

int run_render(const CommandLine& cl, const ThreadShares& threads) {
  log_run_begins(cl.quiet);
  const std::string& in = cl.operands[1];
  const std::string& out = cl.operands[2];
  check_frame_pattern(in, "IN");
  check_frame_pattern(out, "OUT");
  if (!cl.mask.empty()) check_frame_pattern(cl.mask, "--mask");
  const bool in_seq = has_frame_pattern(in), out_seq = has_frame_pattern(out);
  FrameList frames = !cl.frames.empty() || !in_seq || cl.frame_given
                         ? cl.frames
                         : frames_found(in, cl.allow_gaps, cl.quiet);
  if (cl.allow_gaps && (!in_seq || cl.frame_given)) {
    throw UsageError(
        "--allow-gaps goes with a frame pattern in IN and frames found on disk or given by "
        "--frames, not with --frame");
  }
  if (frames.empty() && out_seq && !cl.frame_given) {
    throw UsageError("a frame pattern in OUT needs --frames LIST or --frame N");
  }
  if (!out_seq && frames.count() > 1) {
    throw UsageError(
        "several frames need a frame pattern (#### or %04d) in OUT, one file per "
        "frame");
  }
  if (in_seq && !cl.frames.empty() && !cl.verify) {
    frames = frames_there(in, frames, cl.allow_gaps, cl.quiet);
  }
  // The node and its knobs before anything else: a command line that can never work is said
  // so (status 2) by --verify and --dry-run too.
  HostNode node(cl.operands[0]);
  warn_of_a_misnamed_class(node);
  tell_node_words_as_its_own(node.op().Class());
  apply_settings(node, cl.sets);
  Animation animation(node, cl.animation);
  if (cl.verify) {
    return verify_outputs(frames.empty() ? FrameList::parse(std::to_string(cl.frame)) : frames, in,
                          out);
  }
  if (!cl.quiet) note_disabled_knobs(node, cl);
  // A single render is a run of one frame, whose messages name a frame only when IN or OUT
  // is a frame pattern.
  const bool still = frames.empty();
  RenderSettings settings{threads.render, cl.text,        cl.skip_existing,
                          cl.mask,        cl.create_dirs, still && !in_seq && !out_seq};
  settings.most_workers = threads.workers;
  const FrameList run = still ? FrameList::parse(std::to_string(cl.frame)) : frames;
  run.bounds(settings.first_frame, settings.last_frame);
  if (!cl.frame_range.empty()) {
    long first = 0, last = 0, lowest = 0, highest = 0;
    cl.frame_range.bounds(first, last);
    run.bounds(lowest, highest);
    if (lowest < first || highest > last) {
      throw UsageError("the frames rendered, " + std::to_string(lowest) + " to " +
                       std::to_string(highest) + ", go beyond --frame-range " +
                       std::to_string(first) + "-" + std::to_string(last));
    }
    settings.first_frame = first;
    settings.last_frame = last;
  }
  if (cl.dry_run) {
    end_cleanly_on_exit(1);
    return dry_run(node, animation, run, in, out, settings, cl.quiet);
  }
  log_frames_planned(run.count(), still);
  FrameReport report(run.count(), cl.quiet, still);
  const unsigned frames_in_flight = in_flight(cl, run, in, settings.threads);
  // Any thread may call exit(): the node's, the pipeline's (up to four tasks a frame in
  // flight), and the image libraries' pools, about as many as the node's each.
  end_cleanly_on_exit(3 * threads.render + 4 * frames_in_flight + 8);
  render_frames(node, animation, run, in, out, settings, frames_in_flight,
                kFramesMemoryShare * usable_memory(), report);
  return 0;
}

}  // namespace iophost
