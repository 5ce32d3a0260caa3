// SPDX-License-Identifier: Apache-2.0
#include "process/thread_budget.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/mman.h>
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

namespace {

// Threads that wait until released, on stacks of the size threads get by default, all in one
// mapping of the caller's: the C library neither keeps nor advises away a stack it did not make,
// so that the threads end without a flush of every core's address translations each, which
// costs a start-up some 10 ms on a virtual machine of 15 cores.
class WaitingThreads {
 public:
  explicit WaitingThreads(long wanted) {
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) != 0) return;
    pthread_attr_getstacksize(&defaults, &stack_bytes_);
    pthread_attr_destroy(&defaults);
    bytes_ = stack_bytes_ * static_cast<size_t>(std::max(0L, wanted));
    void* stacks = bytes_ > 0 ? mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)
                              : MAP_FAILED;
    if (stacks == MAP_FAILED) return;
    stacks_ = static_cast<char*>(stacks);
    threads_.reserve(static_cast<size_t>(wanted));
    for (long i = 0; i < wanted; ++i) {
      pthread_attr_t attributes;
      if (pthread_attr_init(&attributes) != 0) break;
      pthread_t thread;
      const bool made =
          pthread_attr_setstack(&attributes, stacks_ + static_cast<size_t>(i) * stack_bytes_,
                                stack_bytes_) == 0 &&
          pthread_create(&thread, &attributes, &WaitingThreads::wait, this) == 0;
      pthread_attr_destroy(&attributes);
      if (!made) break;
      threads_.push_back(thread);
    }
  }

  ~WaitingThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    released_.notify_all();
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    if (stacks_) munmap(stacks_, bytes_);
  }

  bool mapped() const { return stacks_ != nullptr; }
  long count() const { return static_cast<long>(threads_.size()); }

 private:
  static void* wait(void* self) {
    WaitingThreads& threads = *static_cast<WaitingThreads*>(self);
    std::unique_lock<std::mutex> lock(threads.mutex_);
    threads.released_.wait(lock, [&] { return threads.done_; });
    return nullptr;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  size_t stack_bytes_ = 0, bytes_ = 0;
  char* stacks_ = nullptr;
  std::vector<pthread_t> threads_;
};

// The same with stacks of the C library's, where the one mapping cannot be had.
long threads_on_their_own_stacks(long wanted) {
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

}  // namespace

long threads_that_start(long wanted) {
  {
    const WaitingThreads threads(wanted);
    if (threads.mapped()) return threads.count();
  }
  return threads_on_their_own_stacks(wanted);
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
