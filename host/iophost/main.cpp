// iophost: loads plug-in modules as a compositing host does and runs their nodes on image files.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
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
#include "image_file.h"
#include "knob_value.h"
#include "panel_report.h"
#include "plugin_loader.h"

namespace iophost {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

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

// A node of the class, owned here, with its panel made.
struct HostNode {
  DD::Image::Node handle;
  std::unique_ptr<DD::Image::Iop> op;

  explicit HostNode(const std::string& name) : handle(name.c_str()) {
    const DD::Image::Op::Description* d = DD::Image::Op::Description::find(name.c_str());
    if (!d) {
      throw RunError("unknown node class '" + name + "' (known: " + joined(registered_classes()) +
                     ")");
    }
    op.reset(d->constructor(&handle));
    op->make_panel();
  }

  DD::Image::Knob& knob(const std::string& name) {
    const DD::Image::Knob_Closure& panel = *op->panel();
    if (DD::Image::Knob* k = panel.find(name.c_str())) return *k;
    std::vector<std::string> known;
    for (size_t i = 0; i < panel.size(); ++i) known.push_back(panel.at(i)->name());
    throw RunError("node " + std::string(op->Class()) + " has no knob '" + name +
                   "' (known: " + joined(known) + ")");
  }
};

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

void render_one(HostNode& node, const std::string& in_path, const std::string& out_path,
                unsigned threads, ProgressBar* bar, double done, double share) {
  check_output_path(out_path);
  ImageFile file = read_image_file(in_path);
  node.op->set_input(file.image.get());
  node.op->validate();
  // In place: each row of the node's output replaces the same row of its input.
  const int rows = file.image->height();
  std::function<void(int)> progress;
  if (bar && bar->active()) {
    progress = [&](int rows_done) {
      bar->show(done + share * rows_done / std::max(1, rows), out_path);
    };
  }
  render_frame(*node.op, *file.image, threads, progress);
  node.op->set_input(nullptr);
  write_image_file(out_path, file);
}

int run_render(const CommandLine& cl) {
  HostNode node(cl.operands[0]);
  for (const auto& [name, value] : cl.sets) apply_setting(*node.op, node.knob(name), value);

  const std::string& in = cl.operands[1];
  const std::string& out = cl.operands[2];
  const bool in_seq = has_frame_pattern(in), out_seq = has_frame_pattern(out);
  if (!cl.frames.given) {
    if (in_seq || out_seq) throw UsageError("a frame pattern in IN or OUT needs --frames A-B");
    render_one(node, in, out, cl.threads, nullptr, 0, 0);
    return 0;
  }
  if (!in_seq || !out_seq)
    throw UsageError("--frames needs a frame pattern (#### or %04d) in IN and OUT");
  ProgressBar bar("rendering");
  const long count = cl.frames.last - cl.frames.first + 1;
  for (long f = cl.frames.first; f <= cl.frames.last; ++f) {
    const double done = static_cast<double>(f - cl.frames.first) / static_cast<double>(count);
    render_one(node, frame_path(in, f), frame_path(out, f), cl.threads, &bar, done,
               1.0 / static_cast<double>(count));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away makes writes fail instead of killing the process mid-render.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const CommandLine cl = parse_command_line(argc, argv);
    if (cl.command == "help") {
      std::cout << kUsage << "\n";
      return 0;
    }
    {
      StdoutToStderr quiet_while_loading;  // modules print nothing on stdout when they load
      load_plugins(cl);
    }
    if (cl.command == "nodes") return run_nodes();
    if (cl.command == "panel") return run_panel(cl);
    return run_render(cl);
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
