// SPDX-License-Identifier: Apache-2.0
// The samples handed to a lossless writer at the edges of a picture, kept to check that the
// file holds them: codecs fault where they work on partial blocks (the last tile of a row or
// column, the last strip), and a read-back that only decodes does not see it.
#ifndef IOPHOST_WRITTEN_EDGES_H
#define IOPHOST_WRITTEN_EDGES_H

#include <functional>
#include <string>
#include <vector>

#include "picture/picture_description.h"

namespace iophost {

/// Whether an EXR of `spec`'s compression and sample types stores exactly the samples it is
/// given, so that what was written can be compared byte for byte.
bool exr_writes_losslessly(const PictureSpec& spec);

/// Reads scan lines y0 .. y1 - 1, columns x0 .. x1 - 1, of a written part into `into`, laid out
/// as the part stores them; false, with why in `error`, when they do not read.
using ReadRegion =
    std::function<bool(int x0, int x1, int y0, int y1, unsigned char* into, std::string& error)>;

/// The first and last block of scan lines of a picture, and of a tiled one also the first and
/// last column of tiles, as the writer was given them.
class WrittenEdges {
 public:
  /// For a picture written as `spec` (the writer's own, once opened) describes.
  explicit WrittenEdges(const PictureSpec& spec);

  /// Every sample of the picture, not only its edges: for a writer that may change any of them.
  static WrittenEdges whole(const PictureSpec& spec);

  /// Keeps what falls on the edges of scan lines y .. y + rows - 1, laid out as spec stores
  /// them, full width.
  void keep(int y, int rows, const unsigned char* stored);

  const PictureSpec& spec() const { return spec_; }

  /// Reads the same samples back through `read`; empty when they are the bytes kept, else where
  /// the first difference is (or that they could not be read).
  std::string differences(const ReadRegion& read) const;

 private:
  struct Region {
    int x0, x1, y0, y1;  // columns and scan lines, the ends not included
    std::vector<unsigned char> bytes;
  };
  void add(int x0, int x1, int y0, int y1);
  /// The first byte of `back` that differs from `kept`, as the file's bit depth allows; the end
  /// when none does.
  size_t first_difference(const std::vector<unsigned char>& back,
                          const std::vector<unsigned char>& kept,
                          const std::vector<size_t>& offsets) const;

  PictureSpec spec_;
  size_t pixel_;
  std::vector<Region> regions_;
};

}  // namespace iophost

#endif
