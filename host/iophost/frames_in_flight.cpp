/*
 * Works out how many frames a run may hold at once. The wish, given or taken from the threads, is
 * capped by the number of frames and by how many of the estimated size fit in a share of the
 * memory, which is the machine's or a smaller control group limit.
 */
#include "frames_in_flight.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "picture_part.h"

namespace iophost {

unsigned frames_in_flight(unsigned requested, unsigned threads, long frames, double frame_bytes,
                          double memory) {
  // With no request, 16 threads give 5, 64 are held to 8, and 2 are raised to 1.
  double n = requested > 0 ? requested : std::min(8u, std::max(1u, threads / 3));
  n = std::min(n, static_cast<double>(std::max(1L, frames)));
  // A size or memory of 0 means unknown and sets no cap.
  if (frame_bytes > 0 && memory > 0) n = std::min(n, kFramesMemoryShare * memory / frame_bytes);
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

double frame_bytes(const std::vector<OIIO::ImageSpec>& parts) {
  double bytes = 0;
  for (const OIIO::ImageSpec& spec : parts) {
    const double pixels = static_cast<double>(spec.width) * spec.height;
    bytes += pixels * spec.nchannels * sizeof(float);
    for (int c = 0; c < spec.nchannels; ++c) {
      // Channels wider than a float are counted again at their own size, on top of the float copy.
      if (wider_than_float(spec.channelformat(c)))
        bytes += pixels * static_cast<double>(spec.channelformat(c).size());
    }
    bytes += static_cast<double>(stored_bytes(spec, chunk_rows(spec)));
  }
  return bytes;
}

namespace {

// A limit file's number of bytes; 0 for none ("max", or no such file).
double limit_in(const char* path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stod(text);
}

}  // namespace

double usable_memory() {
  double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  // The group's limit, as cgroup v2 and v1 name it.
  for (const char* path :
       {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    const double limit = limit_in(path);
    // A limit above the physical memory changes nothing.
    if (limit > 0 && (memory <= 0 || limit < memory)) memory = limit;
  }
  return memory;
}

}  // namespace iophost
