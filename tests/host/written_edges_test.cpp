// SPDX-License-Identifier: Apache-2.0
// The check of what a lossless writer put at a picture's edges, against a writer's real fault:
// OpenImageIO 2.4's TIFF writer zeroes partial tiles given as TypeUnknown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "picture/oiio_description.h"
#include "picture/oiio_writer.h"
#include "picture/picture_part.h"
#include "picture/written_edges.h"

namespace iophost {
namespace {

// Writes a picture of random bytes to the path, reads it back and returns the differences the edge
// check reports, empty when it finds none. The type describes the buffer handed to the writer and
// may differ from the spec's own format, which is how a caller provokes the fault.
std::string written_and_checked(OIIO::ImageSpec spec, OIIO::TypeDesc type,
                                const std::string& path) {
  std::vector<unsigned char> stored(spec.image_bytes(true));
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(11);
  for (unsigned char& byte : stored) byte = static_cast<unsigned char>(random());
  auto out = OIIO::ImageOutput::create(path);
  EXPECT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  // Built from the spec the writer holds after open, which may have adjusted the one it was given.
  WrittenEdges edges(picture_spec(out->spec()));
  edges.keep(spec.y, spec.height, stored.data());
  const bool written =
      spec.tile_width > 0
          ? out->write_tiles(spec.x, spec.x + spec.width, spec.y, spec.y + spec.height, 0, 1, type,
                             stored.data())
          : out->write_scanlines(spec.y, spec.y + spec.height, 0, type, stored.data());
  // The file must be closed before it is opened for reading, since a writer may finish it only
  // then.
  EXPECT_TRUE(written && out->close()) << out->geterror();
  auto in = OIIO::ImageInput::open(path);
  EXPECT_TRUE(in) << OIIO::geterror();
  // A file that cannot be opened yields a non-empty text, so it cannot pass for an exact copy.
  return in ? read_back_differences(edges, *in, 0) : "unreadable";
}

TEST(WrittenEdges, CatchAWriterThatChangedSamplesAndPassAnExactOne) {
  const std::string dir = std::filesystem::temp_directory_path() / "written-edges-XXXXXX";
  std::string made = dir;
  ASSERT_TRUE(mkdtemp(made.data()));
  // Neither side is a multiple of 16: the last tile column starts at 32 and holds 8 columns, the
  // last tile row starts at 16 and holds 14 rows.
  OIIO::ImageSpec tiles(40, 30, 3, OIIO::TypeUInt16);
  tiles.tile_width = tiles.tile_height = 16;
  OIIO::ImageSpec strips(45, 37, 3, OIIO::TypeUInt8);
  // 37 rows make four strips of 8 and a last one of 5.
  strips.attribute("tiff:RowsPerStrip", 8);
  const struct {
    const char* name;
    OIIO::ImageSpec spec;
    OIIO::TypeDesc type;
    bool differs;
  } cases[] = {
      {"tiles given as TypeUnknown", tiles, OIIO::TypeUnknown, true},
      {"tiles given their type", tiles, OIIO::TypeUInt16, false},
      {"strips", strips, OIIO::TypeUInt8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string differences = written_and_checked(c.spec, c.type, made + "/picture.tif");
    EXPECT_EQ(!differences.empty(), c.differs) << differences;
    if (c.differs) {
      // Column 32 is the first one in the partial tiles at the right.
      EXPECT_NE(differences.find("column 32"), std::string::npos) << differences;
    }
  }
  std::filesystem::remove_all(made);
}

TEST(WrittenEdges, LosslessAreTheFormatsAndCompressionsThatKeepEverySample) {
  auto with = [](OIIO::TypeDesc type, const char* compression) {
    OIIO::ImageSpec spec(8, 8, 3, type);
    spec.attribute("compression", compression);
    return spec;
  };
  EXPECT_TRUE(writes_losslessly("openexr", with(OIIO::TypeHalf, "zip")));
  EXPECT_TRUE(writes_losslessly("openexr", with(OIIO::TypeHalf, "pxr24")));
  // PXR24 keeps half samples exactly but rounds 32-bit floats to 24 bits, so the answer depends on
  // the sample type too.
  EXPECT_FALSE(writes_losslessly("openexr", with(OIIO::TypeFloat, "pxr24")));
  // The compression name carries a level after the colon, and must still be recognised as lossy.
  EXPECT_FALSE(writes_losslessly("openexr", with(OIIO::TypeHalf, "dwab:45")));
  EXPECT_TRUE(writes_losslessly("tiff", with(OIIO::TypeUInt16, "lzw")));
  EXPECT_FALSE(writes_losslessly("tiff", with(OIIO::TypeUInt8, "jpeg")));
  EXPECT_FALSE(writes_losslessly("jpeg", with(OIIO::TypeUInt8, "")));
}

}  // namespace
}  // namespace iophost
