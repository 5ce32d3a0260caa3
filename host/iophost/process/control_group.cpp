// SPDX-License-Identifier: Apache-2.0
#include "process/control_group.h"

#include <fstream>

namespace iophost {

namespace {

// `root` + `path` and each of its parents up to `root` itself.
void add_with_parents(const std::string& root, std::string path, bool v1,
                      std::vector<ControlGroup>& directories) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // For "/a/b" this adds root/a/b, root/a, then root. The path must be empty or start with '/', or
  // rfind() finds nothing and erase() throws; the caller checks that.
  for (;;) {
    directories.push_back(ControlGroup{root + path, v1});
    if (path.empty()) return;
    path.erase(path.rfind('/'));
  }
}

}  // namespace

std::vector<ControlGroup> control_group_directories(const std::string& v1_controller) {
  std::vector<ControlGroup> directories;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // "0::/PATH" in v2, "N:CONTROLLER[,CONTROLLER]:/PATH" in v1.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // The added commas make only whole names match, so "cpu" is not found in "cpuset"; v2's empty
    // list becomes ",,".
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string path = line.substr(second + 1);
    // A path with ".." could climb out of the mount point once joined to it.
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) continue;
    if (controllers == ",,") add_with_parents("/sys/fs/cgroup", path, false, directories);
    if (controllers.find("," + v1_controller + ",") != std::string::npos) {
      add_with_parents("/sys/fs/cgroup/" + v1_controller, path, true, directories);
    }
  }
  return directories;
}

double number_in(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  // Only the first word is read, and it must be all digits, so "max" or a negative number gives
  // -1, as does an empty or unreadable file.
  if (!(file >> text) || text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stod(text);
}

}  // namespace iophost
