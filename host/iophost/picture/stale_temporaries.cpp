// SPDX-License-Identifier: Apache-2.0
#include "picture/stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace iophost {

namespace {

std::string this_host() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  std::string text = std::string(host).substr(0, 32);  // the name must stay within NAME_MAX
  for (char& c : text) {
    if (c == '/' || c == '\0') c = '_';
  }
  return text;
}

std::string prefix_of(const std::string& name) {
  return "." + name + ".iophost-";
}

}  // namespace

std::string temporary_template(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) /
          (prefix_of(name) + this_host() + "." + std::to_string(getpid()) + ".XXXXXX"))
      .string();
}

std::vector<std::string> remove_stale_temporaries(const std::string& dir, const std::string& name) {
  const std::string prefix = prefix_of(name) + this_host() + ".";
  std::vector<std::string> removed;
  std::error_code ec;
  for (auto entry = std::filesystem::directory_iterator(dir, ec);
       !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    const std::string file = entry->path().filename().string();
    // PREFIX PID.XXXXXX, the six characters mkostemp chose.
    if (file.compare(0, prefix.size(), prefix) != 0 || file.size() < prefix.size() + 8) continue;
    const std::string rest = file.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 6) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dot || pid <= 0 || pid > INT_MAX) continue;
    // Gone: no such process. EPERM means one exists, of another user.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (!entry->is_regular_file(ec) || entry->is_symlink(ec)) continue;
    if (unlink(entry->path().c_str()) == 0)
      removed.push_back(dir == "." ? file : entry->path().string());
  }
  return removed;
}

}  // namespace iophost
