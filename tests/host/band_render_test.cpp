// SPDX-License-Identifier: Apache-2.0
// A frame read, rendered and written band by band, on threads of their own, writes the very
// bytes that reading it whole and then writing it whole writes, in each format iophost writes.
#include <gtest/gtest.h>

#include <OpenImageIO/imagebufalgo.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "picture/picture_libraries.h"

namespace iophost {
namespace {

// Copies a noise picture in each of seven formats through the reader and writer twice and compares
// the two files byte for byte. The first pass reads the whole part and then writes it. In the
// second a thread of its own fills the part's planes while the writer runs on the calling thread,
// waiting before each chunk until the rows it needs are there. The two threads share the planes
// and one row count, which a mutex guards and a condition variable announces.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class BandRender : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    char pattern[] = "/tmp/band-render-XXXXXX";
    // mkdtemp() fills in the X's in place, so the pattern is a writable array and not a pointer to
    // a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::create_directory(dir / "whole");
    std::filesystem::create_directory(dir / "bands");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes OUT (of the same name in whole/ and bands/) from IN both ways; returns their bytes.
  std::pair<std::string, std::string> both_ways(const std::string& in, const std::string& name) {
    {
      const std::unique_ptr<PictureReader> reader = open_picture(in);
      const std::unique_ptr<PictureWriter> writer =
          open_writer((dir / "whole" / name).string(), reader->parts(), "a test", in);
      writer->write_part(0, reader->read_part(0));
      writer->commit();
    }
    {
      const std::unique_ptr<PictureReader> reader = open_picture(in);
      const std::unique_ptr<PictureWriter> writer =
          open_writer((dir / "bands" / name).string(), reader->parts(), "a test", in);
      PicturePart part = reader->start_part(0);
      const std::vector<float*> planes = planes_of(part);
      std::mutex mutex;
      std::condition_variable changed;
      // Starting at the part's first row means that no row counts as read, even where a picture
      // does not start at row 0.
      int rows_read = part.spec.y, chunks_seen = 0;
      std::thread reading([&] {
        reader->read_rows(0, part, planes, [&](int end) {
          std::lock_guard<std::mutex> lock(mutex);
          rows_read = end;
          changed.notify_all();
          return true;
        });
      });
      const bool whole = writer->write_part(0, part, [&](int end) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers rows read before the wait began, whose notice would otherwise be
        // missed. Taking the mutex also makes the samples stored before that count visible here.
        changed.wait(lock, [&] { return rows_read >= end; });
        ++chunks_seen;
        return true;
      });
      // The thread holds references to the locals above, so it must end before they do.
      reading.join();
      EXPECT_TRUE(whole);
      EXPECT_GE(chunks_seen, 2) << "the picture was one band: nothing overlapped";
      writer->commit();
    }
    return {bytes_of((dir / "whole" / name).string()), bytes_of((dir / "bands" / name).string())};
  }
};

TEST_F(BandRender, WritesWhatOneStageAfterAnotherWrites) {
  const struct {
    const char* name;
    OIIO::TypeDesc type;
    const char* compression;
    int tile;
  } formats[] = {
      {"scan.exr", OIIO::TypeHalf, "zip", 0},     {"tiled.exr", OIIO::TypeFloat, "piz", 64},
      {"strips.tif", OIIO::TypeUInt16, "zip", 0}, {"lines.png", OIIO::TypeUInt8, "", 0},
      {"lossy.jpg", OIIO::TypeUInt8, "", 0},      {"film.dpx", OIIO::TypeUInt16, "", 0},
      {"targa.tga", OIIO::TypeUInt8, "", 0},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    // 700 rows of 4096 four-channel pixels: two chunks of floats.
    const int channels = std::string(f.name).find(".jpg") != std::string::npos ? 3 : 4;
    OIIO::ImageSpec spec(4096, 700, channels, f.type);
    if (*f.compression) spec.attribute("compression", f.compression);
    if (f.tile > 0) spec.tile_width = spec.tile_height = f.tile;
    OIIO::ImageBuf picture(spec);
    OIIO::ImageBufAlgo::noise(picture, "uniform", 0.0f, 1.0f, false, 7);
    const std::string in = (dir / (std::string("in-") + f.name)).string();
    ASSERT_TRUE(picture.write(in)) << picture.geterror();
    const auto [whole, bands] = both_ways(in, f.name);
    // bytes_of() gives an empty string for a file it cannot open, and two of those would compare
    // equal.
    EXPECT_GT(whole.size(), 1000u);
    // EXPECT_TRUE keeps megabytes of picture out of the failure message.
    EXPECT_TRUE(whole == bands) << whole.size() << " bytes against " << bands.size();
  }
}

}  // namespace
}  // namespace iophost
