// SPDX-License-Identifier: Apache-2.0
// Loading plug-in modules as a compositing host does: dlopen, then the node classes they register.
#ifndef IOPHOST_PLUGIN_LOADER_H
#define IOPHOST_PLUGIN_LOADER_H

#include <stdexcept>
#include <string>
#include <vector>

#include "DDImage/Op.h"

namespace iophost {

/// "cannot load plug-in PATH: WHY", with the module's path and the reason kept apart too.
struct PluginError : std::runtime_error {
  PluginError(const std::string& module, const std::string& why)
      : std::runtime_error("cannot load plug-in " + module + ": " + why),
        path(module),
        reason(why) {}
  std::string path, reason;
};

/// A module that can never load as it was built: it needs a symbol that nothing provides.
struct UnloadablePlugin : PluginError {
  using PluginError::PluginError;
};

struct LoadedPlugin {
  std::string path;
  std::string version;  // the module's VERSION, empty when it exports none
  std::vector<const DD::Image::Op::Description*> classes;
};

/// Loads one module (kept loaded for the life of the process). A module loaded already, under
/// this path or another, is not loaded again: its first record comes back. Throws PluginError
/// naming the file and the loader's reason, or saying that it registers no node class;
/// UnloadablePlugin when the reason is an undefined symbol.
LoadedPlugin load_plugin(const std::string& path);

/// Every module loaded so far, in load order.
std::vector<LoadedPlugin> loaded_plugins();

/// The modules (*.so) of a directory, sorted by name; none when it cannot be read.
std::vector<std::string> plugins_in_directory(const std::string& directory);

/// The class names that every module loaded so far registered, in registration order.
std::vector<std::string> registered_classes();

}  // namespace iophost

#endif
