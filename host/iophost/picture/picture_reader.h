// SPDX-License-Identifier: Apache-2.0
// Reading picture files into planar images in the host's geometry: columns from the left of
// the display window, rows from its bottom; through the library the run reads pictures with.
#ifndef IOPHOST_PICTURE_READER_H
#define IOPHOST_PICTURE_READER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_part.h"

namespace iophost {

/// A picture file opened with every part's header read; the pixels are read one part at a time.
/// open_picture() refuses at once what is not a regular file, and deep, MIP-mapped and volume
/// pictures, which would otherwise lose samples or levels. Throws RunError naming the file and
/// what is wrong.
class PictureReader {
 public:
  virtual ~PictureReader() = default;

  const std::vector<PictureSpec>& parts() const { return parts_; }
  /// The format as the image library names it: "openexr", "png", …
  virtual std::string format() const = 0;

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
  virtual void read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                         const std::function<bool(int scanline_end)>& read) = 0;

  /// Whether the end of part `index` is there: its last block of scan lines or row of tiles
  /// decodes, or for a format read only from its start, its closing marker is there.
  virtual bool ends(int index) = 0;

 protected:
  explicit PictureReader(const std::string& path) : path_(path) {}
  /// What read_part() names the part by: the file, and the part when it has several.
  std::string part_name(int index) const;

  std::string path_;
  std::vector<PictureSpec> parts_;
};

/// Refuses what is not a regular file that can be read, in one line naming `path`.
void check_regular_file(const std::string& path);

/// The host's image info of a part: its data window in the host's rows, which count up from
/// the bottom, its format, and `channels`. Throws RunError naming `path` when the windows do
/// not fit the host's integers.
DD::Image::IopInfo host_info(const PictureSpec& spec, const std::string& path,
                             DD::Image::ChannelSet channels);

/// Where scan line `scanline` of channel `c`'s exact stored values starts, in a part that
/// keeps them for that channel.
unsigned char* exact_row(PicturePart& part, size_t c, int scanline);

/// The first part of the picture at `path`, read as IN's pictures are: a mask input's.
std::shared_ptr<PicturePart> read_first_part(const std::string& path);

}  // namespace iophost

#endif
