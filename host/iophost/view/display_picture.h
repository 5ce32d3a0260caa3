// SPDX-License-Identifier: Apache-2.0
// A picture made for a screen: samples averaged down to the size shown, taken to the display's
// colours in 8 bits, and written as PNG.
#ifndef IOPHOST_DISPLAY_PICTURE_H
#define IOPHOST_DISPLAY_PICTURE_H

#include <string>
#include <vector>

#include "picture/picture_part.h"
#include "render_pool.h"
#include "view/display_colour.h"

namespace iophost {

struct DisplayChoice {
  double scale = 1;     // of the data window's size, above 0 and at most 1
  std::string channel;  // one channel shown as grey; empty: the colour channels
  DisplayLook look;     // resolved
};

struct DisplayPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // from the top row down
};

/// The channels of `choice` from `image`, which holds the part's channels over its data window:
/// R, G and B (by name, else the first three, else the first as grey), or the one named. Each
/// shown pixel is the mean of the samples it covers, weighed by how much it covers them, then
/// taken from the part's colour space to the screen by `colour` as the look says. Throws
/// ViewRequestError when the part has no channel of that name.
DisplayPicture display_picture(const PicturePart& part, const PlanarImage& image,
                               const DisplayChoice& choice, RenderPool& pool,
                               const DisplayColour& colour);

/// The picture as a PNG file's bytes; throws RunError when the library cannot make it.
std::string png_of(const DisplayPicture& picture);

}  // namespace iophost

#endif
