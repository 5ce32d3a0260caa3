// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_libraries.h"

#include <atomic>

#include "picture/codec_threads.h"
#include "picture/exr_reader.h"
#include "picture/exr_run.h"
#include "picture/exr_writer.h"
#include "picture/image_library.h"

namespace iophost {

namespace {

std::atomic<PictureLibrary> run_library{PictureLibrary::ImageLibrary};

bool openexr() {
  return run_library.load() == PictureLibrary::OpenExr;
}

}  // namespace

void use_picture_library(PictureLibrary library) {
  run_library = library;
}

PictureLibrary picture_library() {
  return run_library.load();
}

std::unique_ptr<PictureReader> open_picture(const std::string& path, bool quiet) {
  if (openexr()) return std::make_unique<ExrReader>(path);
  return image_library_reader(path, quiet);
}

std::unique_ptr<PictureWriter> open_writer(const std::string& path,
                                           const std::vector<PictureSpec>& parts,
                                           const std::string& command_line,
                                           const std::string& in_path) {
  if (openexr()) return std::make_unique<ExrWriter>(path, parts, command_line, in_path);
  return image_library_writer(path, parts, command_line, in_path);
}

std::string output_format(const std::string& path) {
  if (!openexr()) return image_library_output_format(path);
  if (!exr_extension(path)) {
    throw file_error("cannot write", path, "no image format is known for its extension");
  }
  return "openexr";
}

void check_output_layout(const std::string& path, const std::vector<PictureSpec>& parts) {
  if (openexr()) {
    output_format(path);  // an EXR holds any parts, channels and windows
    return;
  }
  image_library_check_layout(path, parts);
}

void bound_library_threads(unsigned threads) {
  // On one thread the codec works on the thread that asks (-1: none of its own), which a
  // tight task cap, leaving one render thread, has no task to spare for; so it does where its
  // threads cannot start.
  const bool codec_pool = set_codec_threads(threads == 1 ? 0 : threads) && threads > 1;
  if (!openexr()) image_library_threads(threads, codec_pool);
}

}  // namespace iophost
