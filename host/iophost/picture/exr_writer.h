// SPDX-License-Identifier: Apache-2.0
// EXR files written with OpenEXR's own library, from parts an ExrReader read: each part's
// header as it was read (every attribute, its compression and tiles), with iophost's record of
// the render.
#ifndef IOPHOST_EXR_WRITER_H
#define IOPHOST_EXR_WRITER_H

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_writer.h"
#include "picture/written_edges.h"

namespace iophost {

class ExrWriter : public PictureWriter {
 public:
  /// Throws RunError when a part was not read from an EXR file.
  ExrWriter(const std::string& path, const std::vector<PictureSpec>& parts,
            const std::string& command_line, const std::string& in_path);
  ~ExrWriter() override;

  using PictureWriter::write_part;
  bool write_part(int index, const PicturePart& part,
                  const std::function<bool(int)>& ready) override;
  void finish() override;

 private:
  class FileStream;
  void open();
  void close();
  void close_file();  // once, throwing what fails
  RunError failed(const std::string& what) const;
  void write_stored(int index, int y, int rows, unsigned char* stored);
  void confirm_written();

  std::string in_path_;
  std::vector<PictureSpec> specs_;
  std::vector<Imf::Header> headers_;
  std::unique_ptr<FileStream> stream_;
  // After the stream, so that they go first: they write their offsets through it as they go.
  // A file of one part is written as one, with no part's type or name.
  std::unique_ptr<Imf::MultiPartOutputFile> parts_;
  std::unique_ptr<Imf::OutputFile> lines_;
  std::unique_ptr<Imf::TiledOutputFile> tiles_;
  bool closed_ = false;
  bool finished_ = false;
  std::vector<std::optional<WrittenEdges>> edges_;  // of each part whose compression is lossless
};

}  // namespace iophost

#endif
