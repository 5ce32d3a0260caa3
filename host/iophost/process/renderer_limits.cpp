// SPDX-License-Identifier: Apache-2.0
#include "process/renderer_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "process/errors.h"
#include "process/thread_budget.h"

namespace iophost {

namespace {

// Measured on the Debian build: the renderer starts from 460 MiB of address space, its libraries
// mapped and their threads' stacks reserved; below, the loader or a library's constructor fails.
const rlim_t kAddressSpaceMiB = 480;
// The image library starts four threads before main, then iophost one to take signals and at
// least one to render.
const long kTasks = 6, kExrTasks = 2;
// Below this the renderer cannot load its plug-ins; above, it tells for itself whether what is
// left holds a frame.
const rlim_t kDescriptors = 8;

long threads_of_this_process() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0)
      return std::max(1L, std::strtol(line.c_str() + 8, nullptr, 10));
  }
  return 1;
}

}  // namespace

void check_limits_for_the_renderer(bool exr_only) {
  struct rlimit limit;
  if (!exr_only && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < kAddressSpaceMiB << 20) {
    throw RunError("an address-space limit (ulimit -v) of " + std::to_string(limit.rlim_cur >> 20) +
                   " MiB is too little to render: the " + "renderer takes " +
                   std::to_string(kAddressSpaceMiB) + " MiB before it reads a frame");
  }
  // This process's threads but one end as it becomes the renderer: theirs are its too.
  const long left = tasks_left_by_limits();
  const long tasks = left < 0 ? left : left + threads_of_this_process() - 1;
  const long needed = exr_only ? kExrTasks : kTasks;
  if (tasks >= 0 && tasks < needed) {
    throw RunError("a task cap leaves " + std::to_string(tasks) + " more task" +
                   (tasks == 1 ? "" : "s") + " to start, and a render needs " +
                   std::to_string(needed) + ": " +
                   (exr_only ? "" : "the image library's 4 threads, ") +
                   "one to take signals and one to render");
  }
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < kDescriptors) {
    throw RunError("a descriptor limit (ulimit -n) of " + std::to_string(limit.rlim_cur) +
                   " is too little to render: the renderer needs " + std::to_string(kDescriptors) +
                   " to load its plug-ins");
  }
}

}  // namespace iophost
