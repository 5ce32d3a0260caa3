// SPDX-License-Identifier: Apache-2.0
// The least a program can do to re-write an EXR: read every channel of its one part with
// OpenEXR's own library, on all cores, and write it again with the same header (compression and
// attributes included). What an EXR render's time is measured against.
//   exr_copy IN.exr OUT.exr
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: exr_copy IN.exr OUT.exr\n");
    return 2;
  }
  try {
    Imf::setGlobalThreadCount(static_cast<int>(std::thread::hardware_concurrency()));
    Imf::InputFile in(argv[1]);
    const Imf::Header& header = in.header();
    const Imath::Box2i window = header.dataWindow();
    const size_t width = static_cast<size_t>(window.max.x - window.min.x + 1);
    const size_t height = static_cast<size_t>(window.max.y - window.min.y + 1);
    std::vector<std::vector<char>> planes;
    Imf::FrameBuffer buffer;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
      const size_t bytes = channel.channel().type == Imf::HALF ? 2 : 4;
      planes.emplace_back(width * height * bytes);
      char* origin = planes.back().data() -
                     (static_cast<ptrdiff_t>(window.min.x) +
                      static_cast<ptrdiff_t>(window.min.y) * static_cast<ptrdiff_t>(width)) *
                         static_cast<ptrdiff_t>(bytes);
      buffer.insert(channel.name(),
                    Imf::Slice(channel.channel().type, origin, bytes, bytes * width));
    }
    in.setFrameBuffer(buffer);
    in.readPixels(window.min.y, window.max.y);
    Imf::OutputFile out(argv[2], header);
    out.setFrameBuffer(buffer);
    out.writePixels(static_cast<int>(height));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exr_copy: %s\n", e.what());
    return 1;
  }
  return 0;
}
