// SPDX-License-Identifier: Apache-2.0
// What a part of a picture file is (its windows, channels, sample types and tiles, and the few
// attributes iophost itself reads), whichever library read it; the library's own description,
// with every attribute, rides along for its writer.
#ifndef IOPHOST_PICTURE_DESCRIPTION_H
#define IOPHOST_PICTURE_DESCRIPTION_H

#include <memory>
#include <string>
#include <vector>

#include "picture/sample_type.h"

namespace iophost {

/// A library's own description of a part, opaque to the rest of iophost.
class NativeSpec {
 public:
  virtual ~NativeSpec() = default;
};

struct PictureSpec {
  int x = 0, y = 0, z = 0;  // the data window's origin, y down from the top
  int width = 0, height = 0, depth = 1;
  int full_x = 0, full_y = 0, full_width = 0, full_height = 0;  // the display window
  int tile_width = 0, tile_height = 0;                          // 0: scan lines
  int nchannels = 0;
  SampleType format = SampleType::Float;
  std::vector<SampleType> channelformats;  // empty when every channel is `format`
  std::vector<std::string> channelnames;
  int alpha_channel = -1;
  bool deep = false;

  std::string compression;  // as the image library names it: "zip", "dwaa", "lzw", …
  int rows_per_strip = 0;   // a TIFF's strips; 0 where the file has none
  int bits_per_sample = 0;  // integers stored in fewer bits than their type (a 10-bit DPX)
  float pixel_aspect = 1;
  std::string colour_space;           // as the reading library tags it; empty where it does not
  int frames_per_second[2] = {0, 0};  // a rational; 0/0 where the file says nothing
  std::string software;

  std::shared_ptr<const NativeSpec> native;

  SampleType channelformat(int c) const {
    return channelformats.empty() ? format : channelformats[static_cast<size_t>(c)];
  }
  /// The bytes of one pixel as the file stores it, every channel.
  size_t pixel_bytes() const;
};

}  // namespace iophost

#endif
