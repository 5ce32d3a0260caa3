// SPDX-License-Identifier: Apache-2.0
// EXR files read with OpenEXR's own library: scan-line and tiled, single- and multi-part, every
// pixel type and compression, every attribute kept for the writer.
#ifndef IOPHOST_EXR_READER_H
#define IOPHOST_EXR_READER_H

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartInputFile.h>

#include <memory>
#include <string>
#include <vector>

#include "picture/picture_reader.h"

namespace iophost {

/// What an EXR part's header holds, as the other readers describe a part: channels in the
/// order the image library gives them (R, G, B, A, Z before the others, by layer).
PictureSpec exr_picture_spec(const Imf::Header& header);

/// The header a part was read with, or null for a part no EXR reader described.
const Imf::Header* exr_header_of(const PictureSpec& spec);

class ExrReader : public PictureReader {
 public:
  explicit ExrReader(const std::string& path);

  std::string format() const override { return "openexr"; }
  void read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                 const std::function<bool(int)>& read) override;
  bool ends(int index) override;

 private:
  /// Reads scan lines y .. y + rows - 1 of a part, as it stores them, into `stored`.
  void read_stored(int index, int y, int rows, unsigned char* stored);
  /// The open file, opened again if it was let go.
  Imf::MultiPartInputFile& file();

  // Let go once the last part is read: its line buffers, some 2 × threads of them, would stay
  // with the frame while it renders and is written.
  std::unique_ptr<Imf::MultiPartInputFile> file_;
};

}  // namespace iophost

#endif
