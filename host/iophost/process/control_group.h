// SPDX-License-Identifier: Apache-2.0
// Where this process's control group keeps its limits: a container's, a render farm's slot.
#ifndef IOPHOST_CONTROL_GROUP_H
#define IOPHOST_CONTROL_GROUP_H

#include <string>
#include <vector>

namespace iophost {

struct ControlGroup {
  std::string directory;
  bool v1;  // of cgroup v1, whose files are named otherwise
};

/// The directories of this process's control group and of each group above it, up to the
/// root: cgroup v2's (under /sys/fs/cgroup) and cgroup v1's of `v1_controller` (under
/// /sys/fs/cgroup/CONTROLLER), nearest first. A limit of any of them binds the process.
std::vector<ControlGroup> control_group_directories(const std::string& v1_controller);

/// The number a limit file holds; -1 for none ("max", or no such file).
double number_in(const std::string& path);

}  // namespace iophost

#endif
