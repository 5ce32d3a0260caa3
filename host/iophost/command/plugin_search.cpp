// SPDX-License-Identifier: Apache-2.0
#include "command/plugin_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "elf_exports.h"
#include "host_node.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/errors.h"

namespace iophost {

namespace {

// iophost's folder, where the plug-in folders are found from: iophost-render, installed in
// libexec/iophost/, looks where the bin/iophost that runs it looks.
std::filesystem::path own_directory() {
  std::error_code ec;
  // The link names the running executable wherever it was started from. When it cannot be read,
  // "." makes the plug-in folders relative to the working directory.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::path(".");
  const std::filesystem::path dir = exe.parent_path();
  // For example, /opt/x/libexec/iophost/iophost-render has the folder /opt/x/libexec/iophost, and
  // two levels up plus bin gives /opt/x/bin. Both folder names must match, else the program's own
  // folder is returned.
  if (dir.filename() == "iophost" && dir.parent_path().filename() == "libexec") {
    return dir.parent_path().parent_path() / "bin";
  }
  return dir;
}

// Description::find gives the first registration of a name; say which one that is.
void warn_of_a_class_registered_twice(const std::vector<LoadedPlugin>& modules) {
  // Each module is compared only with those before it in load order, so a pair of modules is not
  // reported a second time the other way round. Two registrations inside one module are not
  // compared.
  for (size_t later = 0; later < modules.size(); ++later) {
    for (const auto* d : modules[later].classes) {
      for (size_t first = 0; first < later; ++first) {
        for (const auto* earlier : modules[first].classes) {
          if (std::string(earlier->name) == d->name) {
            say_line("iophost: warning: node class " + std::string(d->name) + " is registered by " +
                     modules[first].path + " and by " + modules[later].path +
                     "; the first is used");
          }
        }
      }
    }
  }
}

}  // namespace

std::string PluginSearch::looked() const {
  // With --plugin files no directory was searched, so the directories and skipped files have
  // nothing to add.
  if (!plugin_files.empty()) return "looked only at the --plugin files " + joined(plugin_files);
  std::string text;
  for (const std::string& dir : directories) {
    std::error_code ec;
    // A directory whose state cannot be read counts as missing too, since the error_code overload
    // returns false instead of throwing. Two directories give, say, "/a, /b (missing)".
    text += (text.empty() ? "" : ", ") + dir +
            (std::filesystem::is_directory(dir, ec) ? "" : " (missing)");
  }
  std::string skipped_text;
  // Only files without VERSION are in this list; those that could not be read or failed to load
  // had their own warning during the search.
  if (!skipped.empty()) {
    skipped_text = "; skipped " + joined(skipped) +
                   (skipped.size() == 1 ? ", which exports" : ", which export") + " no VERSION";
  }
  return "looked in " + (text.empty() ? std::string("no directory") : text) + skipped_text +
         "; --plugin FILE replaces this search";
}

// Needs the search that load_plugins() returned, so loading comes first. The match is exact, case
// included.
void check_class_known(const std::string& class_name, const PluginSearch& search) {
  const std::vector<std::string> known = registered_classes();
  for (const std::string& name : known) {
    if (name == class_name) return;
  }
  throw UsageError("unknown node class '" + class_name + "' (known: " + joined(known) + "); " +
                   search.looked());
}

PluginSearch load_plugins(const CommandLine& cl) {
  PluginSearch search;
  // --plugin wins outright: IOPHOST_PLUGIN_PATH is not even read then.
  if (!cl.plugins.empty()) {
    search.where = "the --plugin files";
    search.plugin_files = cl.plugins;
    for (const std::string& path : cl.plugins) {
      try {
        const LoadingNow loading(path);
        load_plugin(path);
      } catch (const UnloadablePlugin& e) {
        // A file the user named must load, so either kind of failure ends the run here, where the
        // directory search only warns and goes on.
        throw UnusableModule(e.what());
      } catch (const PluginError& e) {
        throw RunError(e.what());
      }
      // Here the symbol is looked for after the load and only leads to a warning; in the directory
      // search it decides whether the file is loaded.
      if (!exports_data_symbol(path, "VERSION")) {
        say_line("iophost: warning: plug-in " + path +
                 " exports no VERSION: loaded since --plugin names it, but a plug-in directory "
                 "would skip it");
      }
    }
  } else {
    // A variable that is set but empty counts as not set, and the default directories are used.
    if (const char* env = std::getenv("IOPHOST_PLUGIN_PATH"); env && *env) {
      search.where = "the directories of IOPHOST_PLUGIN_PATH";
      search.directories_named = true;
      std::stringstream in(env);
      for (std::string dir; std::getline(in, dir, ':');) {
        // Empty pieces are dropped, so "a::b" gives a and b. A value of ":" gives no directory at
        // all, and the defaults are still not searched.
        if (!dir.empty()) search.directories.push_back(dir);
      }
    } else {
      search.where = "the plugins directory of iophost's build or install tree";
      const auto here = own_directory();
      // Both layouts are searched, build tree first. From /opt/x/bin they are /opt/x/bin/plugins
      // and /opt/x/lib/slatfall/plugins; the ".." is folded as text, without looking at the disk.
      search.directories = {(here / "plugins").lexically_normal().string(),
                            (here / "../lib/slatfall/plugins").lexically_normal().string()};
    }
    for (const std::string& dir : search.directories) {
      for (const std::string& path : plugins_in_directory(dir)) {
        // A file that cannot be read is not one without VERSION: say why it is not loaded.
        const int readable = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (readable < 0) {
          say_line("iophost: warning: skipping plug-in " + path +
                   ": cannot read it: " + std::strerror(errno));
          continue;
        }
        close(readable);
        if (!exports_data_symbol(path, "VERSION")) {
          search.skipped.push_back(path);
          continue;
        }
        try {
          const LoadingNow loading(path);
          load_plugin(path);
        } catch (const PluginError& e) {
          // One bad module costs only itself: the loop goes on with the next file.
          say_line("iophost: warning: skipping plug-in " + e.path + ": " + e.reason);
        }
      }
    }
  }
  search.modules = loaded_plugins();
  // Runs once all loading is over, as it needs the whole list in load order.
  warn_of_a_class_registered_twice(search.modules);
  return search;
}

}  // namespace iophost
