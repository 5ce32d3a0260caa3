// SPDX-License-Identifier: Apache-2.0
#include "process/usable_memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "process/control_group.h"
#include "process/errors.h"

namespace iophost {

namespace {

// The limit files of this process's control groups, as cgroup v2 and v1 name them.
std::vector<std::string> group_limit_files() {
  std::vector<std::string> files;
  for (const ControlGroup& group : control_group_directories("memory")) {
    files.push_back(group.directory + (group.v1 ? "/memory.limit_in_bytes" : "/memory.max"));
  }
  return files;
}

// The first number in statm is the total size in pages: 25600 pages of 4096 bytes give 100 MiB. If
// it cannot be read, `pages` stays 0 and nothing counts as taken.
double address_space_taken() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  statm >> pages;
  return pages * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

// In bytes; 0 stands for no limit, so callers test for that before subtracting.
double address_space_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<double>(limit.rlim_cur);
}

}  // namespace

double usable_memory() {
  double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  for (const std::string& path : group_limit_files()) {
    const double limit = number_in(path);
    // `memory` is not positive when sysconf() fails with -1; any positive limit then replaces it.
    if (limit > 0 && (memory <= 0 || limit < memory)) memory = limit;
  }
  const double address_space = address_space_limit();
  if (address_space > 0) {
    // A limit lowered below what is already mapped leaves 0, not a negative amount.
    const double left = std::max(0.0, address_space - address_space_taken());
    if (memory <= 0 || left < memory) memory = left;
  }
  return memory;
}

unsigned threads_within_address_space(unsigned wanted) {
  const double limit = address_space_limit();
  if (limit <= 0) return wanted;
  struct rlimit stack;
  // An unlimited stack gives no size to divide by, so 8 MiB is counted for each thread.
  const double stack_bytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                 ? static_cast<double>(stack.rlim_cur)
                                 : 8.0 * 1024 * 1024;
  const double taken = address_space_taken();
  // With a 4 GiB limit, 1 GiB taken and 8 MiB stacks, half of the remaining 3 GiB is 1536 MiB: 192
  // threads.
  const double fit = std::floor(std::max(0.0, limit - taken) / 2 / stack_bytes);
  if (fit < 1) {
    const double MiB = 1024.0 * 1024;
    throw RunError("an address-space limit (ulimit -v) of " +
                   std::to_string(static_cast<long long>(limit / MiB)) +
                   " MiB leaves too little beside the " +
                   std::to_string(static_cast<long long>(taken / MiB)) +
                   " MiB iophost takes before it starts");
  }
  // The smaller is chosen as a double, since a huge `fit` might not fit in unsigned.
  return static_cast<unsigned>(std::min(fit, static_cast<double>(wanted)));
}

void fit_allocator() {
  mallopt(M_ARENA_MAX, 1);
  // The largest threshold the allocator takes: a 2K frame's planes (9 MB each) come from the
  // heap, not from a mapping of their own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Free memory at the top of the heap goes back to the system only beyond 256 MiB. Setting either
  // threshold also stops glibc from adjusting them as it runs.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace iophost
