// A set of channels, held as a 32-bit mask: bit z - 1 stands for channel z.
#ifndef DDIMAGE_CHANNELSET_H
#define DDIMAGE_CHANNELSET_H

#include <stdint.h>

#include "Channel.h"

namespace DD {
namespace Image {

/// Masks to build a ChannelSet from; Mask_All, every bit set, means every channel.
enum ChannelSetInit { Mask_None = 0, Mask_RGB = 0x7, Mask_RGBA = 0xf, Mask_All = 0xffffffffu };

class DDImage_API ChannelSet {
 public:
  ChannelSet() : mask_(0) {}
  ChannelSet(ChannelSetInit init) : mask_(static_cast<uint32_t>(init)) {}
  ChannelSet(Channel z) : mask_(bit(z)) {}

  static ChannelSet from_mask(uint32_t mask) {
    ChannelSet s;
    s.mask_ = mask;
    return s;
  }

  uint32_t mask() const { return mask_; }
  bool empty() const { return mask_ == 0; }
  bool contains(Channel z) const { return (mask_ & bit(z)) != 0; }
  unsigned size() const { return static_cast<unsigned>(__builtin_popcount(mask_)); }

  /// The lowest channel of the set, Chan_Black when empty.
  Channel first() const { return lowest(mask_); }
  /// The next channel above z, Chan_Black when none is left.
  Channel next(Channel z) const {
    if (z < 1) return first();
    if (z >= Chan_Last) return Chan_Black;
    return lowest(mask_ & ~((2u << (static_cast<unsigned>(z) - 1u)) - 1u));
  }

  ChannelSet& operator+=(Channel z) {
    mask_ |= bit(z);
    return *this;
  }
  ChannelSet& operator+=(const ChannelSet& s) {
    mask_ |= s.mask_;
    return *this;
  }
  ChannelSet& operator&=(const ChannelSet& s) {
    mask_ &= s.mask_;
    return *this;
  }
  bool operator==(const ChannelSet& s) const { return mask_ == s.mask_; }
  bool operator!=(const ChannelSet& s) const { return mask_ != s.mask_; }

 private:
  static uint32_t bit(Channel z) {
    return z >= 1 && z <= Chan_Last ? 1u << (static_cast<unsigned>(z) - 1u) : 0u;
  }
  static Channel lowest(uint32_t mask) {
    return mask ? static_cast<Channel>(__builtin_ctz(mask) + 1) : Chan_Black;
  }

  uint32_t mask_;
};

}  // namespace Image
}  // namespace DD

#endif
