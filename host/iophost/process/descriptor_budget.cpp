// SPDX-License-Identifier: Apache-2.0
#include "process/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "process/errors.h"

namespace iophost {

long descriptors_left() {
  rlimit limit{};
  // Callers take -1 as no bound, so a limit or a listing that cannot be read does not hold a
  // render back.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  long open = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++open;
  }
  if (ec) return -1;
  // Reading the directory holds a descriptor that the loop counted too, and it is closed by now.
  --open;  // the listing's own
  return std::max(0L, static_cast<long>(limit.rlim_cur) - open);
}

unsigned frames_within_descriptors(unsigned wanted, long left) {
  if (left < 0) return wanted;
  // With both constants at 4, 1000 left allows 249 frames, 8 allows one, and 7 rounds down to none
  // and throws.
  const long frames = (left - kDescriptorsSpare) / kDescriptorsPerFrame;
  if (frames < 1) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    throw RunError("cannot render: " + std::to_string(left) + " file descriptors are left of the " +
                   std::to_string(limit.rlim_cur) + " this process may open (ulimit -n), and a " +
                   "frame needs " + std::to_string(kDescriptorsSpare + kDescriptorsPerFrame));
  }
  return static_cast<unsigned>(std::min<long>(wanted, frames));
}

}  // namespace iophost
