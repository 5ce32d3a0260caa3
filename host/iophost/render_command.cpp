/*
 * Runs a render from a parsed command line: it makes the node, applies its settings, then renders
 * either one picture or a list of frames. Both ways move the animation to the frame first and then
 * hand the paths to one shared routine, which takes a picture part by part through reader, node
 * and writer and commits the output last. The node and its animation are shared by all the frames,
 * which go one after another. Wrong combinations of frame patterns and options are refused before
 * a picture is read.
 */
#include "render_command.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>

#include "animation.h"
#include "console.h"
#include "errors.h"
#include "frame_renderer.h"
#include "frame_report.h"
#include "frame_sequence.h"
#include "host_node.h"
#include "interruption.h"
#include "knob_value.h"
#include "picture_reader.h"
#include "picture_writer.h"

namespace iophost {

namespace {

struct RenderSettings {
  unsigned threads;
  std::string command_line;  // named in each output's Software and history
};

// Renders every part of IN into OUT; `frame` names the frame in messages, empty for a still.
void render_one(HostNode& node, const std::string& in_path, const std::string& out_path,
                const std::string& frame, const RenderSettings& settings, FrameReport* report) {
  const WorkInProgress making(out_path + frame);
  check_output_path(out_path);
  PictureReader reader(in_path);
  PictureWriter writer(out_path, reader.parts(), settings.command_line);
  const size_t parts = reader.parts().size();
  // One part at a time is read, rendered and written, with `part` living for one turn of the loop.
  for (size_t index = 0; index < parts; ++index) {
    PicturePart part = reader.read_part(static_cast<int>(index));
    bind_channels(part);
    node.op().set_input(part.image.get());
    node.op().validate();
    // In place: each row of the node's output replaces the same row of its input.
    const int rows = part.image->height();
    std::function<void(int)> rows_done;
    // Progress covers the whole file: halfway through the second of two parts, (1 + 0.5) / 2 gives
    // 0.75. Without a report that draws, the function stays empty.
    if (report && report->drawing()) {
      rows_done = [&, index](int done) {
        report->rows_done(
            (static_cast<double>(index) + static_cast<double>(done) / std::max(1, rows)) /
            static_cast<double>(parts));
      };
    }
    render_frame(node.op(), *part.image, settings.threads, rows_done);
    // The node was given a bare pointer to the image of `part`, which goes out of scope at the end
    // of this turn.
    node.op().set_input(nullptr);
    writer.write_part(static_cast<int>(index), part);
  }
  // Reached only when every part has been written, as an exception leaves the function before it.
  writer.commit();
}

// With an error code the check does not throw; a path that cannot be examined counts as absent, so
// its frame is rendered, not skipped.
bool output_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

int run_render(const CommandLine& cl) {
  HostNode node(cl.operands[0]);
  // Knobs are set in the order of `cl.sets`, before the Animation is built on the node.
  for (const auto& [name, value] : cl.sets) apply_setting(node, node.knob(name), value);
  Animation animation(node, cl);
  const RenderSettings settings{cl.threads, cl.text};

  const std::string& in = cl.operands[1];
  const std::string& out = cl.operands[2];
  const bool in_seq = has_frame_pattern(in), out_seq = has_frame_pattern(out);
  // No list means a single picture, whose patterns, if it has some, are filled in from --frame.
  if (cl.frames.empty()) {
    if ((in_seq || out_seq) && !cl.frame_given) {
      throw UsageError("a frame pattern in IN or OUT needs --frames LIST or --frame N");
    }
    const std::string out_path = frame_path(out, cl.frame);
    if (cl.skip_existing && output_exists(out_path)) {
      if (!cl.quiet) say("iophost: " + out_path + " exists, skipped\n");
      return 0;
    }
    animation.go_to_frame(cl.frame);
    render_one(node, frame_path(in, cl.frame), out_path,
               in_seq || out_seq ? " (frame " + std::to_string(cl.frame) + ")" : "", settings,
               nullptr);
    return 0;
  }
  // Without a pattern each frame would write the same OUT. IN may lack one: every frame then reads
  // the same picture.
  if (!out_seq && cl.frames.count() > 1) {
    throw UsageError("--frames needs a frame pattern (#### or %04d) in OUT, one file per frame");
  }
  FrameReport report(cl.frames.count(), cl.quiet);
  cl.frames.for_each([&](long frame) {
    const std::string out_path = frame_path(out, frame);
    report.start_frame(frame, out_path);
    if (cl.skip_existing && output_exists(out_path)) {
      report.frame_skipped();
      // Leaves the lambda for this frame only; the frame was announced to the report before the
      // check.
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    animation.go_to_frame(frame);
    render_one(node, frame_path(in, frame), out_path, " (frame " + std::to_string(frame) + ")",
               settings, &report);
    report.frame_written(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  });
  return 0;
}

}  // namespace iophost
