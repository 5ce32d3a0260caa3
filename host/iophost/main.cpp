// SPDX-License-Identifier: Apache-2.0
// iophost: loads plug-in modules as a compositing host does and runs their nodes on image files.
// Built twice: as iophost, which answers every command but render and view without loading the
// image library (whose some 260 libraries cost the dynamic loader a third of a second) and
// hands those two to the renderer; and as that renderer, iophost-render (IOPHOST_RENDERS).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "DDImage/Iop.h"
#include "command/command_help.h"
#include "command/command_line.h"
#include "command/frames_command.h"
#include "command/node_help.h"
#include "command/panel_report.h"
#include "command/plugin_search.h"
#ifdef IOPHOST_RENDERS
#include "command/render_command.h"
#else
#include "command/renderer_program.h"
#include "process/renderer_limits.h"
#endif
#include "host_node.h"
#include "picture/exr_run.h"
#include "plugin_loader.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/errors.h"
#include "process/interruption.h"
#include "process/run_log.h"
#include "process/standard_streams.h"
#include "process/thread_budget.h"
#include "process/usable_memory.h"
#ifdef IOPHOST_RENDERS
#include "picture/picture_libraries.h"
#endif
#if defined(IOPHOST_RENDERS) && !defined(IOPHOST_EXR_ONLY)
#include "view/view_command.h"
#endif

namespace iophost {

namespace {

std::string version_of(const LoadedPlugin& module) {
  return module.version.empty() ? "no VERSION" : "VERSION " + module.version;
}

int run_nodes(const CommandLine& cl, const PluginSearch& search) {
  if (cl.verbose) {
    std::cout << "plug-ins from " << search.where << (search.directories.empty() ? "" : ":")
              << "\n";
    // Of a build tree's and an install tree's directories only one exists: a warning is for a
    // directory that IOPHOST_PLUGIN_PATH names, or for a layout that has neither.
    std::vector<std::string> missing;
    for (const std::string& dir : search.directories) {
      std::error_code ec;
      const bool exists = std::filesystem::is_directory(dir, ec);
      std::cout << "  " << printable(dir) << (exists ? "" : " (does not exist)") << "\n";
      if (!exists) missing.push_back(dir);
    }
    if (search.directories_named || missing.size() == search.directories.size()) {
      for (const std::string& dir : missing) {
        say_line("iophost: warning: plug-in directory " + dir + " does not exist");
      }
    }
    for (const LoadedPlugin& module : search.modules) {
      std::vector<std::string> names;
      for (const auto* d : module.classes) names.push_back(d->name);
      std::cout << printable(module.path + " (" + version_of(module) + "): " + joined(names))
                << "\n";
    }
    for (const std::string& path : search.skipped) {
      std::cout << printable("skipped " + path + ": it exports no VERSION, so it is no plug-in")
                << "\n";
    }
    return 0;
  }
  std::set<std::string> listed;
  for (const std::string& name : registered_classes()) {
    if (listed.insert(name).second) std::cout << printable(name) << "\n";
  }
  return 0;
}

int run_node_help(const std::string& topic) {
  const std::vector<std::string> known = registered_classes();
  if (std::find(known.begin(), known.end(), topic) == known.end()) {
    throw UsageError(
        "no help for '" + topic +
        "' (commands: nodes, panel, render, view, frames; node classes: " + joined(known) + ")");
  }
  std::cout << node_help(topic) << "\n";
  return 0;
}

int run_version(const PluginSearch& search) {
  std::cout << "iophost " << IOPHOST_VERSION << "\n";
  for (const LoadedPlugin& module : search.modules) {
    std::cout << printable(module.path + " " + version_of(module)) << "\n";
  }
  return 0;
}

int run_panel(const CommandLine& cl) {
  if (!cl.json) {
    HostNode node(cl.operands[0]);
    std::cout << panel_text(cl.operands[0], *node.op().panel());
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

#ifdef IOPHOST_RENDERS
// How many of `wanted` threads a render may have: within the limits the system sets, and
// within what starts now, so that no pool of the image library's waits for a thread that
// cannot start.
ThreadShares threads_that_fit(unsigned wanted) {
  const long by_limits = tasks_left_by_limits();
  const long asked = tasks_wanted(wanted);
  const long started = threads_that_start(by_limits < 0 ? asked : std::min(by_limits, asked));
  if (started == 0) {  // not even one to render on: said before the run begins
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "none is left to render on");
  }
  return share_threads(wanted, by_limits < 0 && started == asked ? -1 : started);
}
#endif

// The run's status, its summary said first.
int ended(int status) {
  log_summary(status == 0 ? "completed" : "failed", status);
  return status;
}

// The first event of a JSON log.
void log_render_start(const CommandLine& cl, const PluginSearch& search) {
  std::vector<std::pair<std::string, std::string>> modules;
  for (const LoadedPlugin& module : search.modules) {
    modules.emplace_back(module.path, module.version);
  }
  log_start(modules, cl.text);
}

}  // namespace

int main(int argc, char** argv) {
  set_up_standard_streams();
  fit_allocator();
  // A reader that went away, or a file-size limit, makes writes fail instead of killing the
  // process mid-render, so that the failure is reported and the temporary file removed.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::string command;  // once known: its help is where a usage error points
  if (asks_for_json_log(argc, argv)) log_in_json();
  try {
    handle_interruptions();
    report_crashes();
    const CommandLine cl = parse_command_line(argc, argv);
    command = cl.command;
    const std::string help = cl.help_topic.empty() ? general_help() : command_help(cl.help_topic);
    if (cl.command == "help" && !help.empty()) {
      std::cout << help << "\n";
      return 0;
    }
    const bool renders = cl.command == "render" || cl.command == "view";
    // A render whose every file is EXR needs OpenEXR's library alone.
    const bool exr_only =
        cl.command == "render" && exr_run(cl.operands[1], cl.mask, cl.operands[2]);
#ifdef IOPHOST_RENDERS
#ifdef IOPHOST_EXR_ONLY
    if (renders && !exr_only) {
      throw RunError(
          "this renderer renders EXR files to EXR files only: iophost itself "
          "hands each run to the renderer it needs");
    }
    use_picture_library(PictureLibrary::OpenExr);
#else
    use_picture_library(exr_only ? PictureLibrary::OpenExr : PictureLibrary::ImageLibrary);
#endif
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = threads_within_address_space(cl.threads > 0 ? cl.threads : cores);
    // Only a render or a viewer needs threads; the other commands read a header at most.
    const ThreadShares threads = renders ? threads_that_fit(wanted) : ThreadShares{1, -1};
    // --threads bounds every thread the process uses: the libraries' pools too, not only the
    // rows rendered. A render farm packs jobs on a machine by it.
    bound_library_threads(threads.render);
#else
    if (renders) {
      check_limits_for_the_renderer(exr_only);
      run_renderer(argv, exr_only);  // returns only by throwing
    }
#endif
    PluginSearch search;
    {
      StdoutToStderr quiet_while_loading;  // modules print nothing on stdout when they load
      search = load_plugins(cl);
    }
    if (cl.json_log) log_render_start(cl, search);
    if (cl.command == "panel" || renders) check_class_known(cl.operands[0], search);
    const int status = cl.command == "help"      ? run_node_help(cl.help_topic)
                       : cl.command == "frames"  ? run_frames(cl)
                       : cl.command == "nodes"   ? run_nodes(cl, search)
                       : cl.command == "version" ? run_version(search)
#if defined(IOPHOST_RENDERS) && !defined(IOPHOST_EXR_ONLY)
                       : cl.command == "view" ? run_view(cl, threads)
#endif
#ifdef IOPHOST_RENDERS
                       : cl.command == "render" ? run_render(cl, threads)
#endif
                                                : run_panel(cl);
    check_standard_output();
    return ended(status);
  } catch (const UsageError& e) {
    const std::string& of = e.command.empty() ? command : e.command;
    const bool has_help =
        of == "nodes" || of == "panel" || of == "render" || of == "view" || of == "frames";
    say_line("iophost: error: " + std::string(e.what()) +
             (has_help ? " (iophost help " + of + " shows its options)"
                       : " (iophost --help shows the usage)"));
    return ended(2);
  } catch (const UnusableModule& e) {
    say_line("iophost: error: " + std::string(e.what()));
    return ended(2);
  } catch (const UnusableNodeClass& e) {
    say_line("iophost: error: " + std::string(e.what()));
    return ended(2);
  } catch (const RunError& e) {
    say_line("iophost: error: " + std::string(e.what()));
    return ended(1);
  } catch (const std::bad_alloc&) {
    say_line("iophost: error: out of memory");
    return ended(1);
  } catch (const std::system_error& e) {
    const bool no_thread = e.code() == std::errc::resource_unavailable_try_again;
    say_line("iophost: error: " + std::string(no_thread ? "cannot start a thread: " : "") +
             e.what());
    return ended(1);
  } catch (const std::exception& e) {
    say_line("iophost: error: " + std::string(e.what()));
    return ended(1);
  }
}

}  // namespace iophost

int main(int argc, char** argv) {
  return iophost::main(argc, argv);
}
