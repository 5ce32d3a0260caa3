// SPDX-License-Identifier: Apache-2.0
// Pictures read with the image library: every format it knows.
#ifndef IOPHOST_OIIO_READER_H
#define IOPHOST_OIIO_READER_H

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

#include "picture/picture_reader.h"

namespace iophost {

class OiioReader : public PictureReader {
 public:
  /// `quiet`: what the library says while it opens the file is not warned of.
  OiioReader(const std::string& path, bool quiet);

  std::string format() const override { return in_->format_name(); }
  void read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                 const std::function<bool(int)>& read) override;
  bool ends(int index) override;

 private:
  std::unique_ptr<OIIO::ImageInput> in_;
  std::vector<OIIO::ImageSpec> specs_;
};

}  // namespace iophost

#endif
