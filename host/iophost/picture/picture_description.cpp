// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_description.h"

namespace iophost {

// Adds the channels one by one, as their types may differ: two 2-byte and one 4-byte make 8.
size_t PictureSpec::pixel_bytes() const {
  size_t bytes = 0;
  for (int c = 0; c < nchannels; ++c) bytes += sample_bytes(channelformat(c));
  return bytes;
}

}  // namespace iophost
