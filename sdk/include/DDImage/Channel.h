// SPDX-License-Identifier: Apache-2.0
// Channels: small positive integers naming one plane of an image; 0 means no channel.
#ifndef DDIMAGE_CHANNEL_H
#define DDIMAGE_CHANNEL_H

#include "DDImage_API.h"

namespace DD {
namespace Image {

/// A channel number, 1 to Chan_Last; Chan_Black (0) is no channel. The first four are the
/// colour channels; the others are made by getChannel(), as many as pictures carry.
enum Channel {
  Chan_Black = 0,
  Chan_Red = 1,
  Chan_Green = 2,
  Chan_Blue = 3,
  Chan_Alpha = 4,
  Chan_Last = 1023
};

/// The component of a four-float colour that channel z takes: 0 to 3 for the colour channels
/// and for the first four channels of any other layer, higher for later ones.
DDImage_API unsigned colourIndex(Channel z, const void* reserved = 0);

/// The channel of this name ("R", "G", "B", "A", or "layer.name"), made on first use; its colour
/// index is its position within its layer, or 0 to 3 when the name ends in R, G, B or A.
/// Chan_Black when all Chan_Last channels are taken.
DDImage_API Channel getChannel(const char* name);

/// The name of a channel, or "black" for none.
DDImage_API const char* getName(Channel z);

}  // namespace Image
}  // namespace DD

#endif
