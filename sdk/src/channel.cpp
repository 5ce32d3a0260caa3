// SPDX-License-Identifier: Apache-2.0
// The channel registry: names and colour indexes of the channels made so far.
#include <atomic>
#include <mutex>
#include <string>

#include "DDImage/Channel.h"
#include "DDImage/HostChannels.h"

namespace DD {
namespace Image {

namespace {

struct Registry {
  std::mutex mutex;
  std::string names[Chan_Last + 1];
  // Read on the row path without the lock; written once before the channel is handed out.
  std::atomic<unsigned> colour_index[Chan_Last + 1];
  int used = Chan_Alpha;

  Registry() {
    names[0] = "black";
    const char* colour[] = {"R", "G", "B", "A"};
    for (int z = 0; z <= Chan_Last; ++z) colour_index[z] = 0;
    for (int i = 0; i < 4; ++i) {
      names[i + 1] = colour[i];
      colour_index[i + 1] = static_cast<unsigned>(i);
    }
  }
};

// Never destroyed: a host's channels last as long as its process, and rows may still be
// rendered on other threads while the process exits.
Registry& registry() {
  static Registry& r = *new Registry;
  return r;
}

std::string layer_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// 0 to 3 for a name whose last part is R, G, B or A (either case), else -1.
int colour_suffix(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  if (last.size() != 1) return -1;
  switch (last[0]) {
    case 'R':
    case 'r':
      return 0;
    case 'G':
    case 'g':
      return 1;
    case 'B':
    case 'b':
      return 2;
    case 'A':
    case 'a':
      return 3;
    default:
      return -1;
  }
}

}  // namespace

unsigned colourIndex(Channel z, const void*) {
  return z >= 0 && z <= Chan_Last ? registry().colour_index[z].load(std::memory_order_relaxed) : 0;
}

Channel getChannel(const char* name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::string wanted = name ? name : "";
  for (int z = 1; z <= r.used; ++z) {
    if (r.names[z] == wanted) return static_cast<Channel>(z);
  }
  if (wanted.empty() || r.used == Chan_Last) return Chan_Black;
  const int z = ++r.used;
  const int suffix = colour_suffix(wanted);
  unsigned index = 0;
  if (suffix >= 0) {
    index = static_cast<unsigned>(suffix);
  } else {
    const std::string layer = layer_of(wanted);
    for (int other = Chan_Alpha + 1; other < z; ++other) {
      if (colour_suffix(r.names[other]) < 0 && layer_of(r.names[other]) == layer) ++index;
    }
  }
  r.names[z] = wanted;
  r.colour_index[z].store(index, std::memory_order_relaxed);
  return static_cast<Channel>(z);
}

void forgetChannels() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (int z = Chan_Alpha + 1; z <= r.used; ++z) {
    r.names[z].clear();
    r.colour_index[z].store(0, std::memory_order_relaxed);
  }
  r.used = Chan_Alpha;
}

const char* getName(Channel z) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return z >= 1 && z <= r.used ? r.names[z].c_str() : r.names[0].c_str();
}

}  // namespace Image
}  // namespace DD
