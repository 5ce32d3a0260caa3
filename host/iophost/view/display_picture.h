// SPDX-License-Identifier: Apache-2.0
// A picture made for a screen: linear samples averaged down to the size shown, encoded as sRGB
// in 8 bits, and written as PNG.
#ifndef IOPHOST_DISPLAY_PICTURE_H
#define IOPHOST_DISPLAY_PICTURE_H

#include <string>
#include <vector>

#include "picture/picture_part.h"
#include "render_pool.h"

namespace iophost {

struct DisplayChoice {
  double scale = 1;     // of the data window's size, above 0 and at most 1
  std::string channel;  // one channel shown as grey; empty: the colour channels
};

struct DisplayPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // from the top row down
};

/// The channels of `choice` from `image`, which holds the part's channels over its data window:
/// R, G and B (by name, else the first three, else the first as grey), or the one named. Each
/// shown pixel is the mean of the samples it covers, then encoded as sRGB. Throws
/// ViewRequestError when the part has no channel of that name.
DisplayPicture display_picture(const PicturePart& part, const PlanarImage& image,
                               const DisplayChoice& choice, RenderPool& pool);

/// The picture as a PNG file's bytes; throws RunError when the library cannot make it.
std::string png_of(const DisplayPicture& picture);

/// sRGB's encoding of a linear sample, clamped to 0..1, as 8 bits.
unsigned char srgb_byte(float linear);

}  // namespace iophost

#endif
