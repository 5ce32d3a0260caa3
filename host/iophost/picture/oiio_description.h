// SPDX-License-Identifier: Apache-2.0
// Between the image library's description of a picture and iophost's own, and what its
// readers and writers share.
#ifndef IOPHOST_OIIO_DESCRIPTION_H
#define IOPHOST_OIIO_DESCRIPTION_H

#include <OpenImageIO/imageio.h>

#include <vector>

#include "picture/picture_description.h"

namespace iophost {

OIIO::TypeDesc type_desc(SampleType type);
SampleType sample_type(OIIO::TypeDesc type);

/// A part the image library describes, with its description kept for its writer.
PictureSpec picture_spec(const OIIO::ImageSpec& spec);
/// The image library's description of a part: the one it was read with, else one made of its
/// fields.
OIIO::ImageSpec image_spec(const PictureSpec& spec);

/// The type to hand a writer of tiles for samples laid out as spec stores them: its one format
/// where all channels share it, TypeUnknown (each channel's own) otherwise. Some writers
/// (TIFF's, IFF's) fill partial tiles wrongly from samples given as TypeUnknown. Elsewhere
/// TypeUnknown is the fast way: a named type, even the file's own, costs the library a copy.
OIIO::TypeDesc stored_type(const OIIO::ImageSpec& spec);

/// Reads scan lines y .. y + rows - 1 of a part as the file stores them (tiled or not); rows
/// is a whole number of tile rows, or reaches the bottom of the picture.
bool read_stored_rows(OIIO::ImageInput& in, int part, const OIIO::ImageSpec& spec, int y, int rows,
                      void* stored);

/// One channel of a line of interleaved pixels (`pixel` bytes each, the channel `offset` bytes
/// into them) converted from `from` to floats; the same conversion the library makes, done on
/// a contiguous copy, where it is vectorised.
void channel_to_floats(const unsigned char* line, size_t pixel, size_t offset, OIIO::TypeDesc from,
                       size_t width, float* floats);

/// `width` samples of type `from` converted to `to` and placed into one channel of a line of
/// interleaved pixels.
void samples_to_channel(const void* samples, OIIO::TypeDesc from, size_t width, OIIO::TypeDesc to,
                        unsigned char* line, size_t pixel, size_t offset);

}  // namespace iophost

#endif
