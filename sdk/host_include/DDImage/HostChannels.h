// SPDX-License-Identifier: Apache-2.0
// For hosts only: starting the channel registry afresh between pictures.
#ifndef DDIMAGE_HOSTCHANNELS_H
#define DDIMAGE_HOSTCHANNELS_H

#include "DDImage/DDImage_API.h"

namespace DD {
namespace Image {

/// Forgets every channel that getChannel() made, keeping R, G, B and A, so that the next
/// picture's channels are numbered and given colour indexes as if it were the first. Call it
/// only while no node is being validated or rendered.
DDImage_API void forgetChannels();

}  // namespace Image
}  // namespace DD

#endif
