// SPDX-License-Identifier: Apache-2.0
// Writing rendered parts into OUT: complete, or an error and nothing changed; through the
// library the run writes pictures with.
#ifndef IOPHOST_PICTURE_WRITER_H
#define IOPHOST_PICTURE_WRITER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_part.h"
#include "picture/replacement_file.h"

namespace iophost {

/// Throws RunError when no image format is known for path's extension, its directory does not
/// exist (it is made, with its parents, when `create_directories`) or it is a directory, so that
/// a render can be refused before anything is read.
void check_output_path(const std::string& path, bool create_directories = false);

/// OUT in the format of its extension, with the parts, windows, channels, pixel types, tiles
/// and attributes they were read with, and `Software` and history naming the command line.
/// open_writer() makes one: it refuses what the format cannot take (several parts, a channel
/// layout its writer does not handle) before anything is written, then makes the temporary
/// file.
class PictureWriter {
 public:
  virtual ~PictureWriter();

  /// Writes the parts in their order; a row of a channel wider than float that still holds
  /// what was read is written from the exact stored values.
  void write_part(int index, const PicturePart& part) { write_part(index, part, nullptr); }
  /// The same, a chunk at a time as its rows are ready: before each chunk, `ready` is asked to
  /// wait until the scan lines above the one it is given are rendered. False, and nothing more
  /// written, when it says false.
  virtual bool write_part(int index, const PicturePart& part,
                          const std::function<bool(int)>& ready) = 0;

  /// Closes the writer, checks what it wrote and flushes the file to disk: all but putting it
  /// in place, which frames of a sequence do one after the other, in frame order. Throws
  /// RunError naming OUT when any write failed, whatever the writer said.
  virtual void finish() = 0;
  /// finish() (unless done), puts the file in place, then warns of what OUT could not keep;
  /// `renamed` as ReplacementFile::commit() calls it.
  void commit(const std::function<void()>& renamed = {});

 protected:
  explicit PictureWriter(const std::string& path) : path_(path) {}
  /// The temporary file itself, whatever becomes of its name.
  std::string written_file() const;
  void warn(const std::string& what);  // said once OUT is in place

  std::string path_;
  std::unique_ptr<ReplacementFile> file_;

 private:
  std::vector<std::string> warnings_;
};

/// The command line as OUT's `Software` attribute records it.
std::string software_of(const std::string& command_line);

}  // namespace iophost

#endif
