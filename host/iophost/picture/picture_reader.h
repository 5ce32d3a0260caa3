// SPDX-License-Identifier: Apache-2.0
// Reading picture files with OpenImageIO into planar images in the host's geometry: columns
// from the left of the display window, rows from its bottom.
#ifndef IOPHOST_PICTURE_READER_H
#define IOPHOST_PICTURE_READER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_part.h"

namespace iophost {

/// Opens IN and reads every part's header; the pixels are read one part at a time. Refuses
/// at once what is not a regular file, and deep, MIP-mapped and volume pictures, which would
/// otherwise lose samples or levels. Throws RunError naming the file and what is wrong.
class PictureReader {
 public:
  explicit PictureReader(const std::string& path);

  const std::vector<OIIO::ImageSpec>& parts() const { return parts_; }

  /// The pixels of one part, converted to floats, with the exact stored values of channels
  /// that floats cannot hold; its channels are numbered by bind_channels() before it renders.
  /// Alpha is read as stored: unassociated alpha is not multiplied in. Safe to call while
  /// another part or picture renders.
  PicturePart read_part(int index);

  /// read_part() in two steps, for a render that starts on the rows already read: the part with
  /// its planes made and nothing read yet, then its rows read into `planes` (planes_of() of it,
  /// taken before anything may renumber its channels), from the top, a chunk at a time. After
  /// each chunk `read` is told the scan line it reached, and stops the reading when it says
  /// false.
  PicturePart start_part(int index);
  void read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                 const std::function<bool(int scanline_end)>& read);

 private:
  std::string path_;
  std::unique_ptr<OIIO::ImageInput> in_;
  std::vector<OIIO::ImageSpec> parts_;
};

/// The host's image info of a part: its data window in the host's rows, which count up from
/// the bottom, its format, and `channels`. Throws RunError naming `path` when the windows do
/// not fit the host's integers.
DD::Image::IopInfo host_info(const OIIO::ImageSpec& spec, const std::string& path,
                             DD::Image::ChannelSet channels);

/// The first part of the picture at `path`, read as IN's pictures are: a mask input's.
std::shared_ptr<PicturePart> read_first_part(const std::string& path);

}  // namespace iophost

#endif
