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
#include "host_node.h"
#include "interruption.h"
#include "panel_report.h"
#include "plugin_loader.h"
#include "render_command.h"

namespace iophost {

namespace {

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
    std::cout << panel_text(*node.op().panel());
    return 0;
  }
  std::string document;
  {
    StdoutToStderr quiet;
    HostNode node(cl.operands[0]);
    document = panel_json(*node.op().panel());
  }
  std::cout << document;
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
