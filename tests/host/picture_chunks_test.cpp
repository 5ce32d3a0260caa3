// SPDX-License-Identifier: Apache-2.0
// The chunks of scan lines a picture is read and written in: whole blocks of its codec, of
// bounded size, and of about one size, so that the last one does not leave the codec's threads
// waiting.
#include <gtest/gtest.h>

#include "picture/oiio_description.h"
#include "picture/picture_part.h"

namespace iophost {
namespace {

TEST(PictureChunks, AreWholeBlocksOfBoundedAndAboutEqualSize) {
  struct Case {
    const char* name;
    int width, height, channels;
    const char* compression;
    int tile_height;
    int strip;
  } const cases[] = {
      {"2K zip EXR, a little over one chunk", 2048, 1080, 4, "zip", 0, 0},
      {"4K zip EXR", 3840, 2160, 4, "zip", 0, 0},
      {"4K dwab EXR, blocks of 256", 3840, 2160, 4, "dwab", 0, 0},
      {"tiled, rows of 64-line tiles", 4096, 3000, 3, "zip", 64, 0},
      {"TIFF strips of 7", 5000, 4001, 4, "zip", 0, 7},
      {"uncompressed, one line a block", 8192, 4321, 4, "none", 0, 0},
      {"fewer lines than a block", 640, 10, 4, "zip", 0, 0},
      {"one column, many lines", 1, 100000, 1, "zip", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OIIO::ImageSpec spec(c.width, c.height, c.channels, OIIO::TypeHalf);
    spec.attribute("compression", c.compression);
    if (c.tile_height > 0) spec.tile_width = spec.tile_height = c.tile_height;
    if (c.strip > 0) spec.attribute("tiff:RowsPerStrip", c.strip);
    const int block = static_cast<int>(block_rows(picture_spec(spec)));
    const int rows = chunk_rows(picture_spec(spec));
    ASSERT_GT(rows, 0);
    EXPECT_TRUE(rows % block == 0 || rows == c.height) << rows;
    const double row_bytes = 4.0 * c.width * c.channels;
    EXPECT_LE(rows * row_bytes, std::max(32.0 * (1 << 20), (16 + block) * row_bytes)) << rows;
    const int chunks = (c.height + rows - 1) / rows;
    const int last = c.height - (chunks - 1) * rows;
    EXPECT_GT(last + chunks * block, rows) << rows << " then " << last;
  }
}

}  // namespace
}  // namespace iophost
