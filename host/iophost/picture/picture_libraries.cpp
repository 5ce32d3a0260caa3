// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_libraries.h"

#include <cstdlib>

#include "picture/codec_threads.h"
#include "picture/oiio_reader.h"
#include "picture/oiio_writer.h"

namespace iophost {

std::unique_ptr<PictureReader> open_picture(const std::string& path, bool quiet) {
  return std::make_unique<OiioReader>(path, quiet);
}

std::unique_ptr<PictureWriter> open_writer(const std::string& path,
                                           const std::vector<PictureSpec>& parts,
                                           const std::string& command_line,
                                           const std::string& in_path) {
  return std::make_unique<OiioWriter>(path, parts, command_line, in_path);
}

std::string output_format(const std::string& path) {
  return oiio_output_format(path);
}

void check_output_layout(const std::string& path, const std::vector<PictureSpec>& parts) {
  oiio_check_output_layout(path, parts);
}

void bound_library_threads(unsigned threads) {
  const int n = static_cast<int>(threads);
  // The library's pool starts with as many threads as this says, before any attribute resizes
  // it, and it hangs when one of them fails to start (under an address-space limit).
  setenv("OPENIMAGEIO_THREADS", std::to_string(n).c_str(), 1);
  // On one thread the codec works on the thread that asks (-1: none of its own), which a
  // tight task cap, leaving one render thread, has no task to spare for; so it does where its
  // threads cannot start.
  const bool codec_pool = set_codec_threads(n == 1 ? 0 : threads) && n > 1;
  if (!OIIO::attribute("threads", n) || !OIIO::attribute("exr_threads", codec_pool ? n : -1)) {
    throw RunError("cannot set the image library's threads: " + OIIO::geterror());
  }
  // Made now, the library's pool of threads starts before frames take the memory a farm's
  // limit allows.
  OIIO::default_thread_pool();
}

}  // namespace iophost
