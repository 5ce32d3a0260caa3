// SPDX-License-Identifier: Apache-2.0
// The renderer of EXR runs is built without the image library: the front program sends it
// only runs whose every file is EXR, which never come here.
#include "picture/image_library.h"

namespace iophost {

namespace {

RunError left_out(const std::string& path) {
  return RunError("cannot read or write " + path +
                  " here: this renderer reads and writes EXR files only");
}

}  // namespace

std::unique_ptr<PictureReader> image_library_reader(const std::string& path, bool) {
  throw left_out(path);
}

std::unique_ptr<PictureWriter> image_library_writer(const std::string& path,
                                                    const std::vector<PictureSpec>&,
                                                    const std::string&, const std::string&) {
  throw left_out(path);
}

std::string image_library_output_format(const std::string& path) {
  throw left_out(path);
}

void image_library_check_layout(const std::string& path, const std::vector<PictureSpec>&) {
  throw left_out(path);
}

void image_library_threads(unsigned, bool) {}

}  // namespace iophost
