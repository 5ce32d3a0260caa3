// SPDX-License-Identifier: Apache-2.0
// What iophost keeps of a file: every part, its structure, and the stored value of every sample
// on the rows the node passes through.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "expected_rows.h"

namespace iophost_test {
namespace {

std::vector<std::string> render(const std::string& in, const std::string& out,
                                std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"render", "Slatfall", in, out};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Two parts of different sizes, windows, channels and pixel types.
std::vector<OIIO::ImageSpec> two_parts() {
  OIIO::ImageSpec beauty(40, 30, 4, OIIO::TypeHalf);
  beauty.attribute("name", "beauty");
  OIIO::ImageSpec depth(20, 12, 1, OIIO::TypeFloat);
  depth.x = 5;
  depth.y = 7;
  depth.full_width = 40;
  depth.full_height = 30;
  depth.channelnames = {"depth.Z"};
  depth.attribute("name", "depth");
  return {beauty, depth};
}

TEST(FileFidelity, EveryPartComesBackInItsOrderAlsoInPlace) {
  ScratchDir dir;
  write_test_parts(dir / "in.exr", two_parts());
  write_test_parts(dir / "pages.tif", {two_parts()[0], two_parts()[0]});
  std::filesystem::copy_file(dir / "in.exr", dir / "same.exr");
  for (const auto& [in, out] : {std::pair{dir / "in.exr", dir / "out.exr"},
                                {dir / "same.exr", dir / "same.exr"},
                                {dir / "pages.tif", dir / "pages-out.tif"}}) {
    SCOPED_TRACE(out);
    const std::vector<OIIO::ImageSpec> before = read_headers(in);
    const std::vector<std::string> stored_before = read_stored_parts(in);
    const RunResult run = iophost(render(in, out, {"--set", "reverse=off"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<OIIO::ImageSpec> after = read_headers(out);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].get_string_attribute("name"), before[i].get_string_attribute("name"));
      EXPECT_EQ(after[i].channelnames, before[i].channelnames);
      EXPECT_EQ(after[i].format, before[i].format);
      EXPECT_EQ(std::vector<int>({after[i].x, after[i].y, after[i].width, after[i].height}),
                std::vector<int>({before[i].x, before[i].y, before[i].width, before[i].height}));
    }
    // Every part is rendered, not just copied: with reverse off some of its rows take 0.
    const std::vector<std::string> stored = read_stored_parts(out);
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_NE(stored[i], stored_before[i]) << i;
  }
}

// Every row passed through, in every lossless format the project writes: OUT holds IN's samples.
// Tiles and strips that the picture's edge cuts short are where codecs go wrong.
TEST(FileFidelity, PassedThroughPicturesComeBackBitForBit) {
  ScratchDir dir;
  auto tiled = [](int width, int height, int channels, OIIO::TypeDesc type, int tile) {
    OIIO::ImageSpec spec(width, height, channels, type);
    spec.tile_width = spec.tile_height = tile;
    return spec;
  };
  OIIO::ImageSpec strips(45, 37, 3, OIIO::TypeUInt16);
  strips.attribute("tiff:RowsPerStrip", 8);
  OIIO::ImageSpec mixed = tiled(40, 30, 2, OIIO::TypeHalf, 16);
  mixed.channelformats = {OIIO::TypeHalf, OIIO::TypeFloat};
  const std::pair<std::string, OIIO::ImageSpec> cases[] = {
      {"tiles.tif", tiled(40, 30, 3, OIIO::TypeUInt16, 16)},
      {"large-tiles.tif", tiled(1000, 700, 3, OIIO::TypeUInt8, 256)},
      {"tiles.iff", OIIO::ImageSpec(100, 70, 3, OIIO::TypeUInt8)},  // the IFF writer tiles by 64
      {"strips.tif", strips},
      {"tiles-mixed.exr", mixed},
      {"rgba.png", OIIO::ImageSpec(33, 17, 4, OIIO::TypeUInt16)},
      {"rgb.sgi", OIIO::ImageSpec(33, 17, 3, OIIO::TypeUInt8)},
      {"rgba.tga", OIIO::ImageSpec(33, 17, 4, OIIO::TypeUInt8)},
      {"rgb.bmp", OIIO::ImageSpec(33, 17, 3, OIIO::TypeUInt8)},
      {"rgb.dpx", OIIO::ImageSpec(33, 17, 3, OIIO::TypeUInt16)},
      {"rgb.ppm", OIIO::ImageSpec(33, 17, 3, OIIO::TypeUInt8)},
      // FITS names only its first channel.
      {"two.fits", OIIO::ImageSpec(33, 17, 2, OIIO::TypeFloat)},
      {"four.fits", OIIO::ImageSpec(33, 17, 4, OIIO::TypeUInt16)},
  };
  for (const auto& [name, spec] : cases) {
    SCOPED_TRACE(name);
    const std::string in = dir / name, out = dir / ("out-" + name);
    write_test_picture(in, spec);
    const RunResult run =
        iophost(render(in, out, {"--set", "even_distribution=false", "--set", "reverse=off"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_stored_parts(out), read_stored_parts(in));
  }
  // GIF's writer, which aborted the process given samples of no named type; a picture of a few
  // colours, which its palette holds exactly.
  OIIO::ImageSpec spec(33, 17, 4, OIIO::TypeUInt8);
  std::vector<unsigned char> checker(33 * 17 * 4);
  for (size_t i = 0; i < checker.size(); ++i) {
    const size_t pixel = i / 4, x = pixel % 33, y = pixel / 33;
    checker[i] = i % 4 == 3 ? 255 : ((x / 4 + y / 4) % 2 ? 200 : 30);
  }
  const std::string gif = dir / "checker.gif", out = dir / "out-checker.gif";
  auto writer = OIIO::ImageOutput::create(gif);
  ASSERT_TRUE(writer && writer->open(gif, spec) &&
              writer->write_image(OIIO::TypeUInt8, checker.data()) && writer->close());
  const RunResult run =
      iophost(render(gif, out, {"--set", "even_distribution=false", "--set", "reverse=off"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_stored_parts(out), read_stored_parts(gif));
}

// A 10- or 12-bit file is written from 16-bit samples, which its writer quantises: what reads
// back is checked at the file's depth. Rows passed through come back as they were; rows of the
// colour hold it to one step of that depth.
TEST(FileFidelity, FilesOfFewerBitsThanTheirTypeAreWrittenAtTheirDepth) {
  ScratchDir dir;
  for (const auto& [name, bits] :
       {std::pair<std::string, int>{"ten.dpx", 10}, {"twelve.dpx", 12}, {"twelve.tif", 12}}) {
    SCOPED_TRACE(name);
    OIIO::ImageSpec spec(33, 17, 3, OIIO::TypeUInt16);
    spec.attribute("oiio:BitsPerSample", bits);
    const std::string in = dir / name, out = dir / ("out-" + name);
    const Picture read = write_test_picture(in, spec);
    // Rows 0 and 1 of every 4 take the colour, the first and last rows among them.
    const RunResult run =
        iophost(render(in, out,
                       {"--set", "even_distribution=false", "--set", "grow=50", "--set", "size=4",
                        "--set", "reverse=off", "--set", "color=0.5,0.25,1,1", "--quiet"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture written = read_picture(out);
    EXPECT_EQ(written.spec.get_int_attribute("oiio:BitsPerSample"), bits);
    const float step = 1.0f / static_cast<float>((1 << bits) - 1);
    const float colour[] = {0.5f, 0.25f, 1.0f};
    int wrong = 0;
    for (int y = 0; y < 17; ++y) {
      const int row = 16 - y;  // rows count from the bottom
      for (int x = 0; x < 33; ++x) {
        for (int c = 0; c < 3; ++c) {
          const bool coloured = row % 4 < 2;
          const float want = coloured ? colour[c] : read.at(x, y, c);
          wrong +=
              coloured ? std::fabs(written.at(x, y, c) - want) > step : written.at(x, y, c) != want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(FileFidelity, TilesCompressionAndHistoryAreKept) {
  ScratchDir dir;
  OIIO::ImageSpec spec(50, 40, 3, OIIO::TypeHalf);
  spec.tile_width = 16;
  spec.tile_height = 8;
  spec.attribute("compression", "piz");
  spec.attribute("Exif:ImageHistory", "made by the test");
  write_test_picture(dir / "in.exr", spec);
  ASSERT_EQ(iophost(render(dir / "in.exr", dir / "it's out.exr",
                           {"--set", "size=4", "--expr", "color=frame/48, 0.5, 0, 1"}))
                .status,
            0);
  const OIIO::ImageSpec out = read_headers(dir / "it's out.exr")[0];
  EXPECT_EQ(out.tile_width, 16);
  EXPECT_EQ(out.tile_height, 8);
  EXPECT_EQ(out.get_string_attribute("compression"), "piz");
  const std::string command =
      "iophost render Slatfall " + (dir / "in.exr") + " '" + (dir / "it'\\''s out.exr") +
      "' --set size=4 --expr 'color=frame/48, 0.5, 0, 1'";  // quoted as a shell needs it
  EXPECT_EQ(out.get_string_attribute("Software"), "iophost 1.0.0 : " + command);
  EXPECT_EQ(out.get_string_attribute("Exif:ImageHistory"), "made by the test\n" + command);
}

// The library's TIFF writer breaks the file's directory when it writes Exif (an sRGB colour
// space) through a proxy; its JPEG writer ends the process when Exif data outgrows its marker.
TEST(FileFidelity, EverydayConversionsAndLongHistoriesAreWritten) {
  ScratchDir dir;
  OIIO::ImageSpec srgb(24, 16, 3, OIIO::TypeUInt8);
  srgb.attribute("oiio:ColorSpace", "sRGB");
  write_test_picture(dir / "in.png", srgb);
  write_test_picture(dir / "in.jpg", srgb);
  write_test_picture(dir / "in.tif", srgb);
  std::vector<std::string> keys;
  for (int f = 1; f <= 2000; ++f) {  // about 36 KB of command line
    keys.insert(keys.end(), {"--key", "grow@" + std::to_string(f) + "=" + std::to_string(f % 100)});
  }
  const struct {
    const char* name;
    std::string in, out;
    std::vector<std::string> more;
  } cases[] = {
      {"PNG to TIFF", dir / "in.png", dir / "png.tif", {}},
      {"JPEG to TIFF", dir / "in.jpg", dir / "jpg.tif", {}},
      {"sRGB TIFF to TIFF", dir / "in.tif", dir / "tif.tif", {}},
      {"JPEG with a long command line", dir / "in.jpg", dir / "long.jpg", keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = iophost(render(c.in, c.out, c.more));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<OIIO::ImageSpec> written = read_headers(c.out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].get_string_attribute("oiio:ColorSpace"), "sRGB");
    const std::string software = written[0].get_string_attribute("Software");
    EXPECT_EQ(software.rfind("iophost 1.0.0 : iophost render", 0), 0u) << software;
    EXPECT_EQ(read_picture(c.out).pixels.size(), 24u * 16u * 3u);
  }
  // A JPEG's Exif marker holds 64 KiB: what is kept of the command line is marked as cut.
  const std::string software = read_headers(dir / "long.jpg")[0].get_string_attribute("Software");
  EXPECT_LE(software.size(), 16u << 10);
  EXPECT_EQ(software.substr(software.size() - 4), " ...");
}

// An attribute as an EXR header stores it.
std::string exr_attribute(const std::string& name, const std::string& type,
                          const std::string& value) {
  const uint32_t size = static_cast<uint32_t>(value.size());
  std::string bytes = name + '\0' + type + '\0';
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(size >> shift & 0xff);
  return bytes + value;
}

// An uncompressed single-part EXR with `extra` attributes added to its header: its chunks'
// offsets move by as much.
std::string exr_with_attributes(const std::string& exr, const std::string& extra) {
  size_t at = 8;
  while (exr[at] != '\0') {
    at = exr.find('\0', exr.find('\0', at) + 1) + 1;  // past the name and the type
    uint32_t size;
    std::memcpy(&size, &exr[at], 4);
    at += 4 + size;
  }
  std::string patched = exr.substr(0, at) + extra + exr.substr(at);
  const size_t table = at + extra.size() + 1;
  uint64_t first;
  std::memcpy(&first, &patched[table], 8);
  for (size_t entry = table; entry < first + extra.size(); entry += 8) {
    uint64_t offset;
    std::memcpy(&offset, &patched[entry], 8);
    offset += extra.size();
    std::memcpy(&patched[entry], &offset, 8);
  }
  return patched;
}

// OpenEXR's own writer keeps what the image library's lost: attributes of types it has no
// name for, and an empty string.
TEST(FileFidelity, EveryExrAttributeIsKept) {
  ScratchDir dir;
  OIIO::ImageSpec spec(8, 6, 3, OIIO::TypeHalf);
  spec.attribute("compression", "none");
  write_test_picture(dir / "plain.exr", spec);
  const std::string preview("\1\0\0\0\1\0\0\0\x10\x20\x30\xff", 12);
  const std::string attributes[] = {exr_attribute("preview", "preview", preview),
                                    exr_attribute("notes", "bytes", std::string(6, 'n')),
                                    exr_attribute("studioThing", "studioBlob", "abc"),
                                    exr_attribute("deepImageState", "deepImageState", "\1"),
                                    exr_attribute("comments", "string", ""),
                                    exr_attribute("weights", "floatvector", std::string(12, '\0'))};
  std::string extra;
  for (const std::string& attribute : attributes) extra += attribute;
  write_bytes(dir / "in.exr", exr_with_attributes(read_bytes(dir / "plain.exr"), extra));
  ASSERT_EQ(read_headers(dir / "in.exr").size(), 1u);
  const RunResult run = iophost(render(dir / "in.exr", dir / "out.exr"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  const std::string out = read_bytes(dir / "out.exr");
  for (const std::string& attribute : attributes) {
    EXPECT_NE(out.find(attribute), std::string::npos) << attribute.c_str();
  }
}

TEST(FileFidelity, DwaCompressionLevelsAreKept) {
  ScratchDir dir;
  for (const char* compression : {"dwab:10", "dwaa:120"}) {
    SCOPED_TRACE(compression);
    OIIO::ImageSpec spec(64, 40, 3, OIIO::TypeHalf);
    spec.attribute("compression", compression);
    write_test_picture(dir / "in.exr", spec);
    ASSERT_EQ(iophost(render(dir / "in.exr", dir / "out.exr")).status, 0);
    const OIIO::ImageSpec in = read_headers(dir / "in.exr")[0];
    const OIIO::ImageSpec out = read_headers(dir / "out.exr")[0];
    EXPECT_EQ(out.get_string_attribute("compression"), in.get_string_attribute("compression"));
    EXPECT_EQ(out.get_float_attribute("openexr:dwaCompressionLevel"),
              in.get_float_attribute("openexr:dwaCompressionLevel"));
    EXPECT_NE(in.get_float_attribute("openexr:dwaCompressionLevel"), 45.0f);  // the default
  }
}

// A float cannot hold 16777217 or most doubles: rows passed through must not go through one.
TEST(FileFidelity, IntegerAndDoubleChannelsComeBackExactOnCopiedRows) {
  ScratchDir dir;
  OIIO::ImageSpec ids(3, 10, 2, OIIO::TypeFloat);
  ids.channelnames = {"R", "id"};
  ids.channelformats = {OIIO::TypeFloat, OIIO::TypeUInt32};
  std::vector<unsigned char> stored(ids.image_bytes(true));
  for (uint32_t i = 0; i < 30; ++i) {
    const float r = 0.5f;
    const uint32_t id = 16777217u + 2 * i;
    std::memcpy(&stored[i * 8], &r, 4);
    std::memcpy(&stored[i * 8 + 4], &id, 4);
  }
  OIIO::ImageSpec doubles(3, 10, 1, OIIO::TypeDesc::DOUBLE);
  std::vector<double> values(30);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 0.1 + 1e-12 * static_cast<double>(i);
  for (const auto& [path, spec, data] :
       {std::tuple{dir / "ids.exr", ids, static_cast<const void*>(stored.data())},
        {dir / "doubles.tif", doubles, static_cast<const void*>(values.data())}}) {
    SCOPED_TRACE(path);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeUnknown, data) && out->close());
    const std::string rendered = path + ".out" + std::filesystem::path(path).extension().string();
    ASSERT_EQ(iophost(render(path, rendered, {"--set", "reverse=off", "--set", "size=5"})).status,
              0);
    const std::string before = read_stored_parts(path)[0], after = read_stored_parts(rendered)[0];
    const size_t row = spec.scanline_bytes(true);
    for (int sy = 0; sy < spec.height; ++sy) {
      // Even blinds of 5 mark phase 1 of each period, which with reverse off takes the colour.
      const bool coloured = (spec.height - 1 - sy) % 5 == 1;
      const std::string was = before.substr(static_cast<size_t>(sy) * row, row);
      const std::string is = after.substr(static_cast<size_t>(sy) * row, row);
      if (coloured) {
        EXPECT_EQ(is, std::string(row, '\0')) << "scan line " << sy;
      } else {
        EXPECT_EQ(is, was) << "scan line " << sy;
      }
    }
  }
}

TEST(FileFidelity, UnassociatedAlphaStaysUnassociated) {
  ScratchDir dir;
  OIIO::ImageSpec spec(2, 5, 4, OIIO::TypeUInt8);
  spec.attribute("oiio:UnassociatedAlpha", 1);
  std::vector<unsigned char> pixels(40);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;  // colour under zero alpha: what a premultiplication would lose
    pixels[i + 1] = 100;
    pixels[i + 2] = 50;
    pixels[i + 3] = 0;
  }
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  for (const std::string ext : {".png", ".tif"}) {
    const std::string in = dir / ("in" + ext), out = dir / ("out" + ext);
    auto writer = OIIO::ImageOutput::create(in);
    ASSERT_TRUE(writer->open(in, spec) && writer->write_image(OIIO::TypeUInt8, pixels.data()) &&
                writer->close());
    // Even blinds of 5, reverse on: only phase 1 (scan line 3 of 5) shows the image.
    ASSERT_EQ(iophost(render(in, out)).status, 0);
    auto reader = OIIO::ImageInput::open(out, &config);
    std::vector<unsigned char> back(40);
    ASSERT_TRUE(reader && reader->read_image(0, 0, 0, 4, OIIO::TypeUInt8, back.data()));
    EXPECT_EQ(std::vector<unsigned char>(back.begin() + 24, back.begin() + 32),
              std::vector<unsigned char>(pixels.begin() + 24, pixels.begin() + 32))
        << ext;
  }
}

TEST(FileFidelity, ReplacingKeepsPermissionBitsAndSymlinks) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 8, 3, OIIO::TypeHalf));
  write_bytes(dir / "private.exr", "old");
  std::filesystem::permissions(dir / "private.exr", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
  write_bytes(dir / "real.exr", "old");
  std::filesystem::create_symlink("real.exr", dir / "link.exr");
  ASSERT_EQ(iophost(render(dir / "in.exr", dir / "private.exr")).status, 0);
  ASSERT_EQ(iophost(render(dir / "in.exr", dir / "link.exr")).status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "private.exr").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.exr"));
  EXPECT_EQ(read_headers(dir / "real.exr").size(), 1u);
}

// What OUT's format cannot hold gets one warning line, once OUT is in place; what it holds, none.
TEST(FileFidelity, SamplesAndAttributesAFormatCannotHoldAreNamed) {
  ScratchDir dir;
  write_test_picture(dir / "half.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  write_test_picture(dir / "deep.tif", OIIO::ImageSpec(8, 6, 3, OIIO::TypeUInt16));
  OIIO::ImageSpec exif(8, 6, 3, OIIO::TypeUInt8);
  exif.attribute("Exif:PhotographicSensitivity", 100);
  write_test_picture(dir / "exif.jpg", exif);
  const struct {
    std::string in, out, warning;  // "": none
  } cases[] = {
      {"half.exr", "half.png",
       "a png file cannot hold the samples as IN stores them: half as uint8, clipped to 0 to 1"},
      {"deep.tif", "deep.jpg",
       "a jpeg file cannot hold the samples as IN stores them: uint16 as uint8"},
      {"deep.tif", "deep.png", ""},
      {"half.exr", "half.tif", ""},
      {"exif.jpg", "exif.tif",
       "the tiff writer did not keep these attributes: Exif:PhotographicSensitivity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = render(dir / c.in, dir / c.out);
    args.push_back("--quiet");  // no summary line
    const RunResult run = iophost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.warning.empty()
                           ? ""
                           : "iophost: warning: " + (dir / c.out) + ": " + c.warning + "\n");
  }
}

// Of what a picture's attributes say (orientation, Exif, IPTC, XMP), each is kept by OUT's
// writer or named in its one warning: none is lost without a word.
TEST(FileFidelity, EveryAttributeIsKeptOrNamed) {
  ScratchDir dir;
  OIIO::ImageSpec spec(8, 6, 3, OIIO::TypeUInt8);
  const std::vector<std::string> names = {"Orientation",  "Exif:ColorSpace",    "Exif:ExposureTime",
                                          "IPTC:Caption", "photoshop:Headline", "ImageDescription"};
  spec.attribute("Orientation", 6);
  spec.attribute("Exif:ColorSpace", 1);
  spec.attribute("Exif:ExposureTime", 0.01f);
  spec.attribute("IPTC:Caption", "a caption");
  spec.attribute("photoshop:Headline", "a headline");
  spec.attribute("ImageDescription", "a description");
  const std::string in = dir / "in.tif";
  write_test_picture(in, spec);
  for (const char* out_name : {"out.png", "out.jpg", "out.tif", "out.exr"}) {
    SCOPED_TRACE(out_name);
    const std::string out = dir / out_name;
    const RunResult run = iophost(render(in, out, {"--quiet"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const OIIO::ImageSpec given = read_headers(in).front(), written = read_headers(out).front();
    const size_t listed = run.err.find("did not keep these attributes: ");
    const std::string named = listed == std::string::npos ? "" : run.err.substr(listed);
    for (const std::string& name : names) {
      if (!given.find_attribute(name)) continue;  // IN's own writer did not keep it
      const bool kept = written.find_attribute(name) != nullptr;
      const bool told = named.find(" " + name) != std::string::npos;
      EXPECT_NE(kept, told) << name << (kept ? " kept and named" : " lost without a word") << ": "
                            << run.err;
    }
  }
}

TEST(FileFidelity, ChannelsAFormatCannotHoldAreNamed) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 8, 4, OIIO::TypeHalf));
  const RunResult run = iophost(render(dir / "in.exr", dir / "out.jpg"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("iophost: warning: " + (dir / "out.jpg") +
                         ": a jpeg file holds 3 of the 4 channels; left out: A"),
            std::string::npos)
      << run.err;
}

// Each frame names its channels afresh: ten frames of three new channel names each would fill
// a registry of 32 channels kept across the run.
TEST(FileFidelity, FramesKeepNoChannelsFromEachOther) {
  ScratchDir dir;
  for (int f = 1; f <= 10; ++f) {
    OIIO::ImageSpec spec(4, 4, 3, OIIO::TypeHalf);
    const std::string layer = "layer" + std::to_string(f);
    spec.channelnames = {layer + ".u", layer + ".v", layer + ".w"};
    write_test_picture(dir / ("in." + std::to_string(f) + ".exr"), spec);
  }
  const RunResult run = iophost(render(dir / "in.#.exr", dir / "out.#.exr", {"--frames", "1-10"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.10.exr"));
}

// A node takes every channel of a request, however many: AOV-heavy renders carry hundreds.
TEST(FileFidelity, EveryChannelOfAWidePictureIsRendered) {
  ScratchDir dir;
  for (int channels : {40, 300}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    OIIO::ImageSpec spec(7, 12, channels, OIIO::TypeHalf);
    spec.channelnames = {"R", "G", "B", "A"};
    for (int i = 4; i < channels; ++i) spec.channelnames.push_back("aov.c" + std::to_string(i));
    const Picture in = write_test_picture(dir / "in.exr", spec);
    const RunResult run = iophost(render(dir / "in.exr", dir / "out.exr", {"--set", "color=0"}));
    ASSERT_EQ(run.status, 0) << run.err;
    expect_rendered(in, read_picture(dir / "out.exr"), with(0, 0, 0, 0, 5, 0, 0, true, true));
  }
}

}  // namespace
}  // namespace iophost_test
