// SPDX-License-Identifier: Apache-2.0
// Writing rendered parts into OUT with OpenImageIO: complete, or an error and nothing changed.
#ifndef IOPHOST_PICTURE_WRITER_H
#define IOPHOST_PICTURE_WRITER_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_part.h"
#include "picture/replacement_file.h"
#include "picture/write_proxy.h"
#include "picture/written_edges.h"

namespace iophost {

/// Throws RunError when no image format is known for path's extension, its directory does not
/// exist (it is made, with its parents, when `create_directories`) or it is a directory, so that
/// a render can be refused before anything is read.
void check_output_path(const std::string& path, bool create_directories = false);

/// Throws RunError, as PictureWriter would before it writes anything, when OUT's format cannot
/// take `parts` (several parts, a channel layout or a window its writer does not handle).
void check_output_layout(const std::string& path, const std::vector<OIIO::ImageSpec>& parts);

/// OUT in the format of its extension, with the parts, windows, channels, pixel types, tiles
/// and attributes they were read with, and `Software` and history naming `command_line`.
class PictureWriter {
 public:
  /// Refuses what the format cannot take (several parts, a channel layout its writer does not
  /// handle) before anything is written, then makes the temporary file. The writer opens when
  /// the first part is written: an open EXR writer holds a compressor for each of its line
  /// buffers, which a frame still being read and rendered has no use for. `in_path` names the
  /// file the parts were read from.
  PictureWriter(const std::string& path, const std::vector<OIIO::ImageSpec>& parts,
                const std::string& command_line, const std::string& in_path);
  ~PictureWriter();

  struct QuietDelete {
    void operator()(OIIO::ImageOutput* out) const;
  };
  using Output = std::unique_ptr<OIIO::ImageOutput, QuietDelete>;

  /// Writes the parts in their order; a row of a channel wider than float that still holds
  /// what was read is written from the exact stored values.
  void write_part(int index, const PicturePart& part);
  /// The same, a chunk at a time as its rows are ready: before each chunk, `ready` is asked to
  /// wait until the scan lines above the one it is given are rendered. False, and nothing more
  /// written, when it says false.
  bool write_part(int index, const PicturePart& part, const std::function<bool(int)>& ready);

  /// Closes the writer, checks what it wrote and flushes the file to disk: all but putting it
  /// in place, which frames of a sequence do one after the other, in frame order. Throws
  /// RunError naming OUT when any write failed, whatever the writer said.
  void finish();
  /// finish() (unless done), puts the file in place, then warns of what OUT could not keep;
  /// `renamed` as ReplacementFile::commit() calls it.
  void commit(const std::function<void()>& renamed = {});

 private:
  void open();
  std::string written_file() const;
  bool write_failed() const;
  RunError failed(const std::string& captured) const;
  void confirm_written();
  void warn_of_narrower_types(const OIIO::ImageSpec& read, const OIIO::ImageSpec& out);
  void warn(const std::string& what);  // said once OUT is in place

  std::string path_, in_path_;
  std::vector<OIIO::ImageSpec> specs_;
  std::unique_ptr<ReplacementFile> file_;
  std::unique_ptr<WriteProxy> proxy_;  // null where the writer writes the file on its own
  // After the file and the proxy, so that it goes first, also when the constructor throws: the
  // writer may write through them until it is deleted.
  Output out_;
  bool opened_ = false;
  std::string out_format_;
  std::vector<std::optional<WrittenEdges>> edges_;  // of each part a lossless writer takes
  std::optional<WrittenEdges> palette_;  // a GIF's every sample, which its palette may change
  std::vector<std::string> warnings_;
};

}  // namespace iophost

#endif
