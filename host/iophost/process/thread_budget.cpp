// SPDX-License-Identifier: Apache-2.0
#include "process/thread_budget.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "process/control_group.h"

namespace iophost {

namespace {

// Kept free beside the render's own threads: the libraries' message drain, threads the
// libraries start on their own, a task another process of the group starts meanwhile.
const long kSpareTasks = 4;
// The most workers a render has: four tasks for each of at most 8 frames in flight.
const long kMostWorkers = 32;

// What pids.max leaves beside pids.current in each control group above this process.
long tasks_left_in_groups() {
  long left = -1;
  for (const ControlGroup& group : control_group_directories("pids")) {
    const double most = number_in(group.directory + "/pids.max");
    const double now = number_in(group.directory + "/pids.current");
    if (most < 0 || now < 0) continue;
    const long here = std::max(0L, static_cast<long>(most - now));
    left = left < 0 ? here : std::min(left, here);
  }
  return left;
}

// The tasks of every process whose real user is `uid`, as RLIMIT_NPROC counts them.
long tasks_of_user(uid_t uid) {
  long tasks = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    long real_uid = -1, threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) real_uid = std::strtol(line.c_str() + 4, nullptr, 10);
      if (line.rfind("Threads:", 0) == 0) threads = std::strtol(line.c_str() + 8, nullptr, 10);
    }
    if (real_uid == static_cast<long>(uid)) tasks += threads;
  }
  closedir(proc);
  return tasks;
}

long tasks_left_for_user() {
  rlimit limit{};
  if (getuid() == 0 || getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return -1;
  }
  return std::max(0L, static_cast<long>(limit.rlim_cur) - tasks_of_user(getuid()));
}

}  // namespace

long tasks_left_by_limits() {
  const long in_groups = tasks_left_in_groups(), for_user = tasks_left_for_user();
  if (in_groups < 0) return for_user;
  return for_user < 0 ? in_groups : std::min(in_groups, for_user);
}

long threads_that_start(long wanted) {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<size_t>(std::max(0L, wanted)));
  for (long i = 0; i < wanted; ++i) {
    try {
      started.emplace_back([&] {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return done; });
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  released.notify_all();
  for (std::thread& thread : started) thread.join();
  return static_cast<long>(started.size());
}

ThreadShares share_threads(unsigned wanted, long tasks) {
  if (tasks < 0) return ThreadShares{wanted, -1};
  const long room = tasks - kSpareTasks;
  const long render = std::max(1L, std::min(static_cast<long>(wanted), (room - 2) / 3));
  return ThreadShares{static_cast<unsigned>(render), std::max(1L, room - 3 * render)};
}

long tasks_wanted(unsigned wanted) {
  return 3 * static_cast<long>(wanted) + kMostWorkers + kSpareTasks;
}

}  // namespace iophost
