// SPDX-License-Identifier: Apache-2.0
#include "plugin_loader.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include "DDImage/HostRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace iophost {

namespace {

// The loader's message with each C++ symbol in it (_Z...) as the source names it.
std::string demangled(const std::string& message) {
  std::string out;
  for (size_t i = 0; i < message.size();) {
    const bool starts = message.compare(i, 2, "_Z") == 0 &&
                        (i == 0 || !(std::isalnum(static_cast<unsigned char>(message[i - 1])) ||
                                     message[i - 1] == '_'));
    if (!starts) {
      out += message[i++];
      continue;
    }
    size_t end = i;
    while (end < message.size() && (std::isalnum(static_cast<unsigned char>(message[end])) ||
                                    message[end] == '_' || message[end] == '.')) {
      ++end;
    }
    const std::string symbol = message.substr(i, end - i);
    int status = 0;
    char* name = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    out += status == 0 && name ? name : symbol;
    std::free(name);
    i = end;
  }
  return out;
}

struct LoadedModule {
  void* handle;
  LoadedPlugin plugin;
};

std::mutex modules_mutex;
std::vector<LoadedModule>& modules() {  // under modules_mutex
  static std::vector<LoadedModule> all;
  return all;
}

// "11.0v4" of the stamp "Feb 18 2019 for 11.0v4"; empty when it has none.
std::string sdk_version(const char* compiled) {
  const std::string stamp = compiled ? compiled : "";
  const size_t at = stamp.rfind(" for ");
  return at == std::string::npos ? "" : stamp.substr(at + 5);
}

// Modules built for one major and minor version share its ABI: "11.0" of "11.0v4".
std::string abi_of(const std::string& version) {
  return version.substr(0, version.find('v'));
}

}  // namespace

LoadedPlugin load_plugin(const std::string& path) {
  std::lock_guard<std::mutex> lock(modules_mutex);
  const auto& registry = DD::Image::Op::Description::registry();
  const size_t before = registry.size();
  // A path without a slash would make dlopen search the library path instead of this file.
  const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* said = dlerror();
    std::string reason = said ? demangled(said) : "unknown reason";
    // The loader names the file first, which the message names already.
    if (reason.rfind(target + ": ", 0) == 0) reason.erase(0, target.size() + 2);
    if (said && std::strstr(said, "undefined symbol")) throw UnloadablePlugin(path, reason);
    throw PluginError(path, reason);
  }
  // The loader hands back the same handle for a file it loaded before, whatever the path.
  for (const LoadedModule& loaded : modules()) {
    if (loaded.handle == handle) {
      dlclose(handle);  // the reference this call added
      return loaded.plugin;
    }
  }
  LoadedPlugin plugin;
  plugin.path = path;
  if (auto version = static_cast<const char* const*>(dlsym(handle, "VERSION"))) {
    if (*version) plugin.version = *version;
  }
  plugin.classes.assign(registry.begin() + static_cast<std::ptrdiff_t>(before), registry.end());
  if (plugin.classes.empty()) throw PluginError(path, "it registers no node class");
  for (const auto* d : plugin.classes) {
    const std::string built_for = sdk_version(d->compiled);
    if (abi_of(built_for) != abi_of(kDDImageVersion)) {
      // Kept loaded, as its code may be running on another thread; its classes are not used.
      DD::Image::forgetDescriptions(before);
      throw PluginError(path, "it was built for DD::Image " +
                                  (built_for.empty() ? "of an unknown version" : built_for) +
                                  ", and this host runs " kDDImageVersion);
    }
  }
  modules().push_back(LoadedModule{handle, plugin});
  return plugin;
}

std::vector<LoadedPlugin> loaded_plugins() {
  std::lock_guard<std::mutex> lock(modules_mutex);
  std::vector<LoadedPlugin> plugins;
  for (const LoadedModule& loaded : modules()) plugins.push_back(loaded.plugin);
  return plugins;
}

std::vector<std::string> plugins_in_directory(const std::string& directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    if (it->path().extension() == ".so" && it->is_regular_file(kind)) {
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> registered_classes() {
  std::vector<std::string> names;
  for (const auto* d : DD::Image::Op::Description::registry()) names.push_back(d->name);
  return names;
}

}  // namespace iophost
