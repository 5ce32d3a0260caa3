// iophost: loads plug-in modules as a compositing host does and runs their nodes on image files.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "DDImage/Iop.h"
#include "command_line.h"
#include "console.h"
#include "errors.h"
#include "frame_renderer.h"
#include "frame_sequence.h"
#include "host_node.h"
#include "interruption.h"
#include "knob_value.h"
#include "panel_report.h"
#include "picture_reader.h"
#include "picture_writer.h"
#include "plugin_loader.h"

namespace iophost {

namespace {

struct RenderSettings {
  unsigned threads;
  std::string command_line;  // named in each output's Software and history
};

// Where one picture's rows go on the progress bar: from `done`, a `share` of the whole run.
struct Progress {
  ProgressBar* bar = nullptr;
  double done = 0, share = 0;
};

std::filesystem::path own_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}

// --plugin files, else the directories of IOPHOST_PLUGIN_PATH, else the build or install tree's.
void load_plugins(const CommandLine& cl) {
  if (!cl.plugins.empty()) {
    for (const std::string& path : cl.plugins) {
      try {
        load_plugin(path);
      } catch (const PluginError& e) {
        throw RunError(e.what());
      }
    }
    return;
  }
  std::vector<std::string> directories;
  if (const char* env = std::getenv("IOPHOST_PLUGIN_PATH"); env && *env) {
    std::stringstream in(env);
    for (std::string dir; std::getline(in, dir, ':');) {
      if (!dir.empty()) directories.push_back(dir);
    }
  } else {
    const auto here = own_directory();
    directories = {(here / "plugins").string(), (here / "../lib/slatfall/plugins").string()};
  }
  for (const std::string& dir : directories) {
    for (const std::string& path : plugins_in_directory(dir)) {
      try {
        load_plugin(path);
      } catch (const PluginError& e) {
        std::cerr << "iophost: warning: skipping " << e.what() << "\n";
      }
    }
  }
}

int run_nodes() {
  for (const std::string& name : registered_classes()) std::cout << name << "\n";
  return 0;
}

int run_panel(const CommandLine& cl) {
  if (!cl.json) {
    HostNode node(cl.operands[0]);
    std::cout << panel_text(*node.op->panel());
    return 0;
  }
  std::string document;
  {
    StdoutToStderr quiet;
    HostNode node(cl.operands[0]);
    document = panel_json(*node.op->panel());
  }
  std::cout << document;
  return 0;
}

// Renders every part of IN into OUT; `frame` names the frame in messages, empty for a still.
void render_one(HostNode& node, const std::string& in_path, const std::string& out_path,
                const std::string& frame, const RenderSettings& settings, Progress progress) {
  set_work_in_progress(out_path + frame);
  check_output_path(out_path);
  PictureReader reader(in_path);
  PictureWriter writer(out_path, reader.parts(), settings.command_line);
  const size_t parts = reader.parts().size();
  for (size_t index = 0; index < parts; ++index) {
    PicturePart part = reader.read_part(static_cast<int>(index));
    node.op->set_input(part.image.get());
    node.op->validate();
    // In place: each row of the node's output replaces the same row of its input.
    const int rows = part.image->height();
    std::function<void(int)> report;
    if (progress.bar && progress.bar->active()) {
      const double share = progress.share / static_cast<double>(parts);
      const double done = progress.done + share * static_cast<double>(index);
      report = [&, share, done](int rows_done) {
        progress.bar->show(done + share * rows_done / std::max(1, rows), out_path);
      };
    }
    render_frame(*node.op, *part.image, settings.threads, report);
    node.op->set_input(nullptr);
    writer.write_part(static_cast<int>(index), part);
  }
  writer.commit();
  set_work_in_progress("");
}

int run_render(const CommandLine& cl) {
  HostNode node(cl.operands[0]);
  for (const auto& [name, value] : cl.sets) apply_setting(*node.op, node.knob(name), value);
  const RenderSettings settings{cl.threads, cl.text};

  const std::string& in = cl.operands[1];
  const std::string& out = cl.operands[2];
  const bool in_seq = has_frame_pattern(in), out_seq = has_frame_pattern(out);
  if (!cl.frames.given) {
    if (in_seq || out_seq) throw UsageError("a frame pattern in IN or OUT needs --frames A-B");
    render_one(node, in, out, "", settings, Progress{});
    return 0;
  }
  if (!in_seq || !out_seq)
    throw UsageError("--frames needs a frame pattern (#### or %04d) in IN and OUT");
  ProgressBar bar("rendering");
  const long count = cl.frames.last - cl.frames.first + 1;
  for (long f = cl.frames.first; f <= cl.frames.last; ++f) {
    const double done = static_cast<double>(f - cl.frames.first) / static_cast<double>(count);
    render_one(node, frame_path(in, f), frame_path(out, f), " (frame " + std::to_string(f) + ")",
               settings, Progress{&bar, done, 1.0 / static_cast<double>(count)});
  }
  return 0;
}

// What a failed write to standard output (a full disk, a closed pipe) must not hide.
void check_standard_output() {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw RunError(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away, or a file-size limit, makes writes fail instead of killing the
  // process mid-render, so that the failure is reported and the temporary file removed.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    handle_interruptions();
    const CommandLine cl = parse_command_line(argc, argv);
    if (cl.command == "help") {
      std::cout << kUsage << "\n";
      return 0;
    }
    {
      StdoutToStderr quiet_while_loading;  // modules print nothing on stdout when they load
      load_plugins(cl);
    }
    const int status = cl.command == "nodes"   ? run_nodes()
                       : cl.command == "panel" ? run_panel(cl)
                                               : run_render(cl);
    check_standard_output();
    return status;
  } catch (const UsageError& e) {
    std::cerr << "iophost: error: " << e.what() << " (iophost --help shows the usage)\n";
    return 2;
  } catch (const RunError& e) {
    std::cerr << "iophost: error: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "iophost: error: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "iophost: error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace iophost

int main(int argc, char** argv) {
  return iophost::main(argc, argv);
}
