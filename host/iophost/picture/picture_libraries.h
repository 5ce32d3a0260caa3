// SPDX-License-Identifier: Apache-2.0
// The libraries iophost reads and writes pictures with, and which one a run uses.
#ifndef IOPHOST_PICTURE_LIBRARIES_H
#define IOPHOST_PICTURE_LIBRARIES_H

#include <memory>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "picture/picture_writer.h"

namespace iophost {

/// The library a run reads and writes its pictures with: OpenEXR's own where every file is EXR
/// (exr_run()), else the image library for them all. Set before a file is opened, and before
/// bound_library_threads(); the image library until then.
enum class PictureLibrary { ImageLibrary, OpenExr };
void use_picture_library(PictureLibrary library);
PictureLibrary picture_library();

/// IN opened by the run's library. `quiet`: what the library says of the file while it opens
/// it is not warned of (a look at an OUT that may be damaged).
std::unique_ptr<PictureReader> open_picture(const std::string& path, bool quiet = false);

/// OUT made by the run's library: see PictureWriter.
std::unique_ptr<PictureWriter> open_writer(const std::string& path,
                                           const std::vector<PictureSpec>& parts,
                                           const std::string& command_line,
                                           const std::string& in_path);

/// The format written for path's extension, as the image library names it ("openexr", "png",
/// …); throws RunError when none is known.
std::string output_format(const std::string& path);

/// Throws RunError, as open_writer() would before it writes anything, when OUT's format cannot
/// take `parts` (several parts, a channel layout or a window its writer does not handle).
void check_output_layout(const std::string& path, const std::vector<PictureSpec>& parts);

/// Bounds the threads the libraries decode, encode and convert on: `threads` in all, the codec
/// working on the callers' own threads when `threads` is 1. Throws RunError when they cannot
/// be set.
void bound_library_threads(unsigned threads);

}  // namespace iophost

#endif
