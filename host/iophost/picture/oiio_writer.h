// SPDX-License-Identifier: Apache-2.0
// Pictures written with the image library: every format it knows.
#ifndef IOPHOST_OIIO_WRITER_H
#define IOPHOST_OIIO_WRITER_H

#include <OpenImageIO/imageio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_writer.h"
#include "picture/write_proxy.h"
#include "picture/written_edges.h"

namespace iophost {

/// The image library's name of the format it writes for path's extension; throws RunError
/// when it knows none.
std::string oiio_output_format(const std::string& path);

/// Throws RunError, as OiioWriter would before it writes anything, when OUT's format cannot
/// take `parts` (several parts, a channel layout or a window its writer does not handle).
void oiio_check_output_layout(const std::string& path, const std::vector<PictureSpec>& parts);

/// Whether a `format` writer stores exactly the samples it is given for a picture of `spec`
/// (its compression included), so that what it wrote can be compared byte for byte.
bool writes_losslessly(const std::string& format, const OIIO::ImageSpec& spec);

/// WrittenEdges::differences() of what `in` reads back of part `part`.
std::string read_back_differences(const WrittenEdges& edges, OIIO::ImageInput& in, int part);

class OiioWriter : public PictureWriter {
 public:
  /// The writer opens when the first part is written: an open EXR writer holds a compressor
  /// for each of its line buffers, which a frame still being read and rendered has no use
  /// for. `in_path` names the file the parts were read from.
  OiioWriter(const std::string& path, const std::vector<PictureSpec>& parts,
             const std::string& command_line, const std::string& in_path);
  ~OiioWriter() override;

  struct QuietDelete {
    void operator()(OIIO::ImageOutput* out) const;
  };
  using Output = std::unique_ptr<OIIO::ImageOutput, QuietDelete>;

  using PictureWriter::write_part;
  bool write_part(int index, const PicturePart& part,
                  const std::function<bool(int)>& ready) override;
  void finish() override;

 private:
  void open();
  bool write_failed() const;
  RunError failed(const std::string& captured) const;
  void confirm_written();
  void warn_of_narrower_types(const OIIO::ImageSpec& read, const OIIO::ImageSpec& out);

  std::string in_path_;
  std::vector<OIIO::ImageSpec> specs_;
  std::unique_ptr<WriteProxy> proxy_;  // null where the writer writes the file on its own
  // After the proxy, and in this class (so gone before the base's file), so that it goes
  // first, also when the constructor throws: the writer may write through them until it is
  // deleted.
  Output out_;
  bool opened_ = false;
  std::string out_format_;
  std::vector<std::optional<WrittenEdges>> edges_;  // of each part a lossless writer takes
  std::optional<WrittenEdges> palette_;  // a GIF's every sample, which its palette may change
};

}  // namespace iophost

#endif
