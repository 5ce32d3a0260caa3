// SPDX-License-Identifier: Apache-2.0
// A set of channels, any of the registry's channels 1 to Chan_Last.
#ifndef DDIMAGE_CHANNELSET_H
#define DDIMAGE_CHANNELSET_H

#include <stdint.h>

#include "Channel.h"

namespace DD {
namespace Image {

/// Masks to build a ChannelSet from: bit z - 1 stands for channel z, and Mask_All, every one of
/// the 32 bits set, means every channel there is, also those above 32.
enum ChannelSetInit { Mask_None = 0, Mask_RGB = 0x7, Mask_RGBA = 0xf, Mask_All = 0xffffffffu };

class DDImage_API ChannelSet {
 public:
  ChannelSet() { clear(); }
  ChannelSet(ChannelSetInit init) {
    clear();
    if (init == Mask_All) {
      for (unsigned w = 0; w < kWords; ++w) words_[w] = ~uint64_t(0);
      words_[0] &= ~uint64_t(1);  // no Chan_Black
      words_[kWords - 1] &= ~uint64_t(0) >> (64 - (Chan_Last + 1) % 64) % 64;
    } else {
      words_[0] = static_cast<uint64_t>(static_cast<uint32_t>(init)) << 1;
    }
  }
  ChannelSet(Channel z) {
    clear();
    *this += z;
  }

  bool empty() const { return first() == Chan_Black; }
  bool contains(Channel z) const { return valid(z) && (words_[z / 64] >> (z % 64) & 1) != 0; }
  unsigned size() const {
    unsigned n = 0;
    for (unsigned w = 0; w < kWords; ++w)
      n += static_cast<unsigned>(__builtin_popcountll(words_[w]));
    return n;
  }

  /// The lowest channel of the set, Chan_Black when empty.
  Channel first() const { return from(1); }
  /// The next channel above z, Chan_Black when none is left.
  Channel next(Channel z) const {
    return z < 1 ? first() : z >= Chan_Last ? Chan_Black : from(z + 1);
  }

  ChannelSet& operator+=(Channel z) {
    if (valid(z)) words_[z / 64] |= uint64_t(1) << (z % 64);
    return *this;
  }
  ChannelSet& operator+=(const ChannelSet& s) {
    for (unsigned w = 0; w < kWords; ++w) words_[w] |= s.words_[w];
    return *this;
  }
  ChannelSet& operator&=(const ChannelSet& s) {
    for (unsigned w = 0; w < kWords; ++w) words_[w] &= s.words_[w];
    return *this;
  }
  bool operator==(const ChannelSet& s) const {
    for (unsigned w = 0; w < kWords; ++w) {
      if (words_[w] != s.words_[w]) return false;
    }
    return true;
  }
  bool operator!=(const ChannelSet& s) const { return !(*this == s); }

 private:
  static const unsigned kWords = (Chan_Last + 64) / 64;  // bit z of the words is channel z

  static bool valid(Channel z) { return z >= 1 && z <= Chan_Last; }
  void clear() {
    for (unsigned w = 0; w < kWords; ++w) words_[w] = 0;
  }
  // The lowest channel of the set from z up.
  Channel from(int z) const {
    unsigned w = static_cast<unsigned>(z) / 64;
    if (w >= kWords) return Chan_Black;
    uint64_t bits = words_[w] & (~uint64_t(0) << (static_cast<unsigned>(z) % 64));
    while (bits == 0) {
      if (++w == kWords) return Chan_Black;
      bits = words_[w];
    }
    return static_cast<Channel>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
  }

  uint64_t words_[kWords];
};

}  // namespace Image
}  // namespace DD

#endif
