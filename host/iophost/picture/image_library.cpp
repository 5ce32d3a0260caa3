// SPDX-License-Identifier: Apache-2.0
#include "picture/image_library.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/thread.h>

#include <cstdlib>

#include "picture/oiio_reader.h"
#include "picture/oiio_writer.h"

namespace iophost {

std::unique_ptr<PictureReader> image_library_reader(const std::string& path, bool quiet) {
  return std::make_unique<OiioReader>(path, quiet);
}

std::unique_ptr<PictureWriter> image_library_writer(const std::string& path,
                                                    const std::vector<PictureSpec>& parts,
                                                    const std::string& command_line,
                                                    const std::string& in_path) {
  return std::make_unique<OiioWriter>(path, parts, command_line, in_path);
}

std::string image_library_output_format(const std::string& path) {
  return oiio_output_format(path);
}

void image_library_check_layout(const std::string& path, const std::vector<PictureSpec>& parts) {
  oiio_check_output_layout(path, parts);
}

void image_library_threads(unsigned threads, bool codec_pool) {
  const int n = static_cast<int>(threads);
  // The library's pool starts with as many threads as this says, before any attribute resizes
  // it, and it hangs when one of them fails to start (under an address-space limit).
  setenv("OPENIMAGEIO_THREADS", std::to_string(n).c_str(), 1);
  if (!OIIO::attribute("threads", n) || !OIIO::attribute("exr_threads", codec_pool ? n : -1)) {
    throw RunError("cannot set the image library's threads: " + OIIO::geterror());
  }
  // Made now, the library's pool of threads starts before frames take the memory a farm's
  // limit allows.
  OIIO::default_thread_pool();
}

}  // namespace iophost
