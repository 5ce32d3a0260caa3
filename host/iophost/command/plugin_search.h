// SPDX-License-Identifier: Apache-2.0
// Where iophost finds its plug-in modules, and what it found.
#ifndef IOPHOST_PLUGIN_SEARCH_H
#define IOPHOST_PLUGIN_SEARCH_H

#include <string>
#include <vector>

#include "command/command_line.h"
#include "plugin_loader.h"

namespace iophost {

struct PluginSearch {
  std::string where;                      // how the places searched were chosen
  std::vector<std::string> directories;   // searched, in order; none for --plugin files
  bool directories_named = false;         // by IOPHOST_PLUGIN_PATH, not by iophost's layout
  std::vector<LoadedPlugin> modules;      // loaded, in order
  std::vector<std::string> skipped;       // files of the directories that are no plug-in
  std::vector<std::string> plugin_files;  // the --plugin files, which replace the search

  /// Where iophost looked, for a line that says a class was not found: each directory and
  /// whether it exists, or the --plugin files.
  std::string looked() const;
};

/// Throws UsageError when no module registers `class_name`, naming the classes there are and
/// where iophost looked.
void check_class_known(const std::string& class_name, const PluginSearch& search);

/// Each --plugin file (an error when one fails to load), else every module in the directories
/// of IOPHOST_PLUGIN_PATH, else in the build or install tree's plugins directory (a warning for
/// each that fails). Of the directories' files only those that export VERSION, as a plug-in
/// module does, are loaded: loading another library would run its code. A class that two modules
/// register gets a warning naming both.
PluginSearch load_plugins(const CommandLine& cl);

}  // namespace iophost

#endif
