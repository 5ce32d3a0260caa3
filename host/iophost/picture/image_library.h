// SPDX-License-Identifier: Apache-2.0
// What the image library does for picture_libraries.h: every format but a run's of EXR files
// alone. A program built without the library has each of these say so instead.
#ifndef IOPHOST_IMAGE_LIBRARY_H
#define IOPHOST_IMAGE_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "picture/picture_writer.h"

namespace iophost {

std::unique_ptr<PictureReader> image_library_reader(const std::string& path, bool quiet);
std::unique_ptr<PictureWriter> image_library_writer(const std::string& path,
                                                    const std::vector<PictureSpec>& parts,
                                                    const std::string& command_line,
                                                    const std::string& in_path);
std::string image_library_output_format(const std::string& path);
void image_library_check_layout(const std::string& path, const std::vector<PictureSpec>& parts);
/// Sizes the library's pools: `threads` threads, its EXR codec on the IlmThread pool when
/// `codec_pool`, else on the callers' threads.
void image_library_threads(unsigned threads, bool codec_pool);

}  // namespace iophost

#endif
