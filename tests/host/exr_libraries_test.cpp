// SPDX-License-Identifier: Apache-2.0
// Every kind of EXR passed through both of iophost's picture libraries: OpenEXR's own, which a
// run of EXR files alone uses, and the image library, which wrote every EXR before. Both write
// the same samples and the same attributes, except those the image library lost.
#include <gtest/gtest.h>

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfDeepImageStateAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfEnvmapAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfKeyCodeAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOpaqueAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfPreviewImageAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfTiledInputPart.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <OpenEXR/ImfTiledOutputPart.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>

#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include "picture/picture_libraries.h"
#include "picture/sample_type.h"

namespace iophost {
namespace {

namespace fs = std::filesystem;

// Writes EXR files of many kinds with OpenEXR, copies them through iophost with either picture
// library, and compares the copies' samples and header attributes with the input and with each
// other. header_of() turns a Part into a header, write_exr() fills it with random samples, and
// stored_samples() and stored_attributes() read files back without iophost. random_samples() and
// frame_over() must agree on one packed layout. The library chosen outlives a call, so it is set
// back to the image library after use. Two further tests cover unsigned integer conversion and the
// message for files that are refused.
struct Channel {
  const char* name;
  Imf::PixelType type;
};

// What header_of() needs for one part. A part 70 by 45 at origin (-9, 5) has the data window (-9,
// 5) to (60, 49), and with a border of 6 the display window (-15, -1) to (66, 55).
struct Part {
  int width, height;
  std::vector<Channel> channels;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  int tile = 0;             // square tiles of this size; 0: scan lines
  Imath::V2i origin{0, 0};  // of the data window
  int border = 0;           // of the display window around the data window
};

// FLOAT and UINT both take four bytes. The sample layout, the strides and the offsets all rest on
// this.
size_t type_bytes(Imf::PixelType type) {
  return type == Imf::HALF ? 2 : 4;
}

// Parts of a file share the first one's display window.
Imf::Header header_of(const Part& p, size_t index, const std::vector<Part>& parts) {
  const auto data_of = [](const Part& part) {
    // EXR windows include their last pixel, hence the 1 taken off: a width of 64 from 0 ends at
    // 63.
    return Imath::Box2i(part.origin, part.origin + Imath::V2i(part.width - 1, part.height - 1));
  };
  const Imath::Box2i data = data_of(p), first = data_of(parts.front());
  // Only the first part's border counts; one set on a later part has no effect.
  const int border = parts.front().border;
  const Imath::Box2i display(first.min - Imath::V2i(border, border),
                             first.max + Imath::V2i(border, border));
  Imf::Header header(display, data);
  header.compression() = p.compression;
  for (const Channel& c : p.channels) header.channels().insert(c.name, Imf::Channel(c.type));
  // The tile description is also what write_exr() and stored_samples() go by when they choose
  // between tiles and scan lines.
  if (p.tile > 0) {
    header.setTileDescription(
        Imf::TileDescription(static_cast<unsigned>(p.tile), static_cast<unsigned>(p.tile)));
  }
  // A multi-part file needs a type and a name of its own for each part, so the index goes into the
  // name.
  if (parts.size() > 1) {
    header.setName("part" + std::to_string(index));
    header.setType(p.tile > 0 ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
  }
  return header;
}

// Samples of every channel, as stored, one channel after another in the channel list's order.
std::vector<char> random_samples(const Imf::Header& header, unsigned seed) {
  const Imath::Box2i& w = header.dataWindow();
  const size_t pixels =
      static_cast<size_t>(w.max.x - w.min.x + 1) * static_cast<size_t>(w.max.y - w.min.y + 1);
  size_t bytes = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    bytes += pixels * type_bytes(c.channel().type);
  }
  std::vector<char> samples(bytes);
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  size_t at = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    // Channels are packed without padding, so a sample may lie at an odd place for its type. In
    // the 33 by 17 picture of mixed channels, B, G, N.x and R come before Z and take 1122 + 1122 +
    // 2244 + 1122 = 5610 bytes, which is no multiple of four; hence the memcpy() calls.
    for (size_t i = 0; i < pixels; ++i, at += type_bytes(c.channel().type)) {
      if (c.channel().type == Imf::HALF) {
        // The range goes below 0 and above 1, so a copy that clamped its samples would show.
        const half h(std::uniform_real_distribution<float>(-2, 8)(random));
        const uint16_t bits = h.bits();
        std::memcpy(&samples[at], &bits, 2);
      } else if (c.channel().type == Imf::FLOAT) {
        const float f = std::uniform_real_distribution<float>(-2, 8)(random);
        std::memcpy(&samples[at], &f, 4);
      } else {
        // All 32 bits are random, so most values need more than the 24 bits of precision a float
        // has.
        const uint32_t u = static_cast<uint32_t>(random());
        std::memcpy(&samples[at], &u, 4);
      }
    }
  }
  return samples;
}

// Points a slice at each channel's run of samples, in the layout random_samples() makes. The frame
// owns nothing: SAMPLES must outlive it and must not be resized while it is in use.
Imf::FrameBuffer frame_over(const Imf::Header& header, std::vector<char>& samples) {
  const Imath::Box2i& w = header.dataWindow();
  const size_t width = static_cast<size_t>(w.max.x - w.min.x + 1);
  const size_t pixels = width * static_cast<size_t>(w.max.y - w.min.y + 1);
  Imf::FrameBuffer frame;
  size_t at = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    const size_t size = type_bytes(c.channel().type);
    // Make() takes the address of the data window's first pixel and works out the base for pixel
    // (0, 0) itself, so windows off the origin need no arithmetic here.
    frame.insert(c.name(), Imf::Slice::Make(c.channel().type, &samples[at], w, size, size * width));
    at += pixels * size;
  }
  return frame;
}

// A file of one part is written as one, with no part's type.
void write_exr(const std::string& path, const std::vector<Imf::Header>& headers) {
  std::vector<std::vector<char>> samples;
  for (size_t i = 0; i < headers.size(); ++i) {
    // Each part has a seed of its own, so parts written in the wrong order or one in place of
    // another do not compare equal.
    samples.push_back(random_samples(headers[i], static_cast<unsigned>(i + 7)));
  }
  const auto rows = [](const Imf::Header& h) {
    return h.dataWindow().max.y - h.dataWindow().min.y + 1;
  };
  // In each branch the file object is local, so the file is closed by the time the function
  // returns and can be opened for reading at once.
  if (headers.size() == 1 && headers[0].hasTileDescription()) {
    Imf::TiledOutputFile file(path.c_str(), headers[0]);
    file.setFrameBuffer(frame_over(headers[0], samples[0]));
    // The tile ranges include their last index and cover level 0, the only level header_of()
    // describes.
    file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1);
    return;
  }
  if (headers.size() == 1) {
    Imf::OutputFile file(path.c_str(), headers[0]);
    file.setFrameBuffer(frame_over(headers[0], samples[0]));
    file.writePixels(rows(headers[0]));
    return;
  }
  Imf::MultiPartOutputFile file(path.c_str(), headers.data(), static_cast<int>(headers.size()));
  for (size_t i = 0; i < headers.size(); ++i) {
    const Imf::FrameBuffer frame = frame_over(headers[i], samples[i]);
    if (headers[i].hasTileDescription()) {
      Imf::TiledOutputPart part(file, static_cast<int>(i));
      part.setFrameBuffer(frame);
      part.writeTiles(0, part.numXTiles(0) - 1, 0, part.numYTiles(0) - 1);
    } else {
      Imf::OutputPart part(file, static_cast<int>(i));
      part.setFrameBuffer(frame);
      part.writePixels(rows(headers[i]));
    }
  }
}

// Each part's samples, as stored.
std::vector<std::vector<char>> stored_samples(const std::string& path) {
  // This class opens files of one part too, so one loop reads every kind.
  Imf::MultiPartInputFile file(path.c_str());
  std::vector<std::vector<char>> parts;
  for (int i = 0; i < file.parts(); ++i) {
    const Imf::Header& header = file.header(i);
    // Called for a buffer of the right size; the values are overwritten by the read below.
    std::vector<char> samples = random_samples(header, 0);
    const Imf::FrameBuffer frame = frame_over(header, samples);
    if (header.hasTileDescription()) {
      Imf::TiledInputPart part(file, i);
      part.setFrameBuffer(frame);
      part.readTiles(0, part.numXTiles(0) - 1, 0, part.numYTiles(0) - 1);
    } else {
      Imf::InputPart part(file, i);
      part.setFrameBuffer(frame);
      // Rows are given here by their place in the data window, both ends included, whereas
      // writePixels() takes a count of rows.
      part.readPixels(header.dataWindow().min.y, header.dataWindow().max.y);
    }
    parts.push_back(std::move(samples));
  }
  return parts;
}

// Each part's attributes as the file stores them: name, then type and value bytes.
using Attributes = std::map<std::string, std::pair<std::string, std::string>>;
// Walks the header's bytes itself, so attributes of unknown type and empty values compare exactly
// as stored. It checks no bounds and expects a complete EXR file.
std::vector<Attributes> stored_attributes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The version field is bytes 4 to 7, lowest byte first, and the multi-part flag is its bit 12:
  // 0x10 in byte 5.
  const bool multipart = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
  std::vector<Attributes> parts;
  // The headers start after four bytes of magic number and four of version.
  size_t at = 8;
  do {
    Attributes attributes;
    // An entry is a name and a type, each ended by a zero byte, then a four-byte size and the
    // value. A capDate of 19 characters takes 8 + 7 + 4 + 19 = 38 bytes. A zero byte where a name
    // would start ends the header.
    while (bytes[at] != '\0') {
      const std::string name = bytes.c_str() + at;
      at += name.size() + 1;
      const std::string type = bytes.c_str() + at;
      at += type.size() + 1;
      int32_t size;
      // The size lies at any offset, hence the copy. The file stores it lowest byte first, so this
      // reads it right on a little-endian host.
      std::memcpy(&size, &bytes[at], 4);
      attributes[name] = {type, bytes.substr(at + 4, static_cast<size_t>(size))};
      at += 4 + static_cast<size_t>(size);
    }
    ++at;
    // In a multi-part file another header follows unless the next byte is zero, which ends the
    // list. A file of one part has no such list, and its chunk offsets follow at once.
    parts.push_back(attributes);
  } while (multipart && bytes[at] != '\0');
  return parts;
}

// Copies IN to OUT, part by part in the file's order, with LIBRARY doing both the reading and the
// writing. If a step throws, the last line is not reached and LIBRARY stays chosen.
void pass_through(PictureLibrary library, const std::string& in, const std::string& out) {
  use_picture_library(library);
  const std::unique_ptr<PictureReader> reader = open_picture(in);
  const std::unique_ptr<PictureWriter> writer = open_writer(out, reader->parts(), "a test", in);
  for (size_t i = 0; i < reader->parts().size(); ++i) {
    writer->write_part(static_cast<int>(i), reader->read_part(static_cast<int>(i)));
  }
  writer->commit();
  use_picture_library(PictureLibrary::ImageLibrary);
}

// A header holding an attribute of every type OpenEXR knows, and one it does not.
void add_every_attribute(Imf::Header& h) {
  h.insert("aString", Imf::StringAttribute("words"));
  // One of the attributes the image library drops; the test below lists it by name among the
  // expected losses, so a renamed attribute must be renamed there too.
  h.insert("anEmptyString", Imf::StringAttribute(""));
  h.insert("anInt", Imf::IntAttribute(-7));
  h.insert("aFloat", Imf::FloatAttribute(0.25f));
  h.insert("aDouble", Imf::DoubleAttribute(1.0 / 3));
  h.insert("aV2i", Imf::V2iAttribute(Imath::V2i(1, -2)));
  h.insert("aV2f", Imf::V2fAttribute(Imath::V2f(0.5f, 1.5f)));
  h.insert("aV2d", Imf::V2dAttribute(Imath::V2d(0.1, 0.2)));
  h.insert("aV3i", Imf::V3iAttribute(Imath::V3i(1, 2, 3)));
  h.insert("aV3f", Imf::V3fAttribute(Imath::V3f(1, 2, 3.5f)));
  h.insert("aV3d", Imf::V3dAttribute(Imath::V3d(1, 2, 3.25)));
  h.insert("aBox2i", Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(1, 2), Imath::V2i(3, 4))));
  h.insert("aBox2f", Imf::Box2fAttribute(Imath::Box2f(Imath::V2f(1, 2), Imath::V2f(3, 4))));
  h.insert("aM33f", Imf::M33fAttribute(Imath::M33f(1, 2, 3, 4, 5, 6, 7, 8, 9)));
  h.insert("aM33d", Imf::M33dAttribute(Imath::M33d(1, 2, 3, 4, 5, 6, 7, 8, 9.5)));
  h.insert("worldToCamera", Imf::M44fAttribute(Imath::M44f()));
  h.insert("aM44d", Imf::M44dAttribute(Imath::M44d()));
  h.insert("chromaticities", Imf::ChromaticitiesAttribute(Imf::Chromaticities()));
  h.insert("timeCode", Imf::TimeCodeAttribute(Imf::TimeCode(1, 2, 3, 4)));
  h.insert("keyCode", Imf::KeyCodeAttribute(Imf::KeyCode(1, 2, 3, 4, 5, 4, 64)));
  h.insert("framesPerSecond", Imf::RationalAttribute(Imf::Rational(24000, 1001)));
  h.insert("multiView", Imf::StringVectorAttribute({"left", "right"}));
  h.insert("weights", Imf::FloatVectorAttribute({1, 2, 3, 4}));
  h.insert("envmap", Imf::EnvmapAttribute(Imf::ENVMAP_LATLONG));
  h.insert("deepImageState", Imf::DeepImageStateAttribute(Imf::DIS_TIDY));
  const Imf::PreviewRgba pixels[4] = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 0}, {0, 0, 0, 9}};
  h.insert("preview", Imf::PreviewImageAttribute(Imf::PreviewImage(2, 2, pixels)));
  // OpenEXR has no attribute class of this type name, so it carries the value as plain bytes.
  Imf::OpaqueAttribute blob("studioBlob");
  const char data[3] = {'a', 'b', 'c'};
  Imf::StdISStream value;
  value.str(std::string(data, 3));
  // The three bytes have no terminator; the size given here says where the value ends, and 2 is
  // the file format version it is read as.
  blob.readValueFrom(value, 3, 2);
  h.insert("studioThing", blob);
}

TEST(ExrLibraries, EveryKindPassesThroughBothAlikeAndOpenExrKeepsWhatTheImageLibraryLost) {
  const std::vector<Channel> rgba = {
      {"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}};
  const std::vector<Channel> mixed = {
      {"R", Imf::HALF},  {"G", Imf::HALF},    {"B", Imf::HALF},        {"Z", Imf::FLOAT},
      {"id", Imf::UINT}, {"N.x", Imf::FLOAT}, {"diffuse.R", Imf::HALF}};
  // One input file to try. Its first part's compression decides whether the copies must also match
  // the input's samples, so parts put together in one kind should be alike in losing nothing.
  struct Kind {
    const char* name;
    std::vector<Part> parts;
    bool every_attribute = false;
    Imf::LineOrder order = Imf::INCREASING_Y;
    // The image library cannot write it ("Can't build a OutputFile from a type-mismatched
    // part"): an iophost that wrote EXR through it failed such a render.
    bool library_fails = false;
  };
  std::vector<Kind> kinds = {
      {"scan lines, half RGBA, zip", {{64, 40, rgba}}},
      {"tiled float and uint, off the origin, a larger display window",
       {{70, 45, {{"Y", Imf::FLOAT}, {"id", Imf::UINT}}, Imf::PIZ_COMPRESSION, 32, {-9, 5}, 6}}},
      {"layers and three types", {{33, 17, mixed, Imf::ZIPS_COMPRESSION}}},
      {"two parts of scan lines",
       {{48, 30, rgba}, {40, 20, {{"Z", Imf::FLOAT}}, Imf::PIZ_COMPRESSION, 0, {3, 2}}}},
      {"two parts, scan lines and tiles",
       {{48, 30, rgba}, {40, 20, {{"Z", Imf::FLOAT}}, Imf::ZIP_COMPRESSION, 16, {3, 2}}},
       false,
       Imf::INCREASING_Y,
       true},
      {"every attribute", {{16, 12, rgba, Imf::NO_COMPRESSION}}, true},
      {"bottom up", {{20, 50, rgba, Imf::RLE_COMPRESSION}}, false, Imf::DECREASING_Y},
  };
  // Seventy rows do not divide evenly into the blocks of 16 lines that ZIP packs or the 32 of PIZ,
  // so the last block is a short one: 6 rows are left after 64.
  for (Imf::Compression c :
       {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
        Imf::PIZ_COMPRESSION, Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION,
        Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION}) {
    kinds.push_back({"compression", {{96, 70, mixed, c}}});
  }
  const std::set<std::string> record = {"Software", "Exif:ImageHistory"};
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("exr-libraries-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Kind& kind : kinds) {
    const int compression = static_cast<int>(kind.parts.front().compression);
    SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(compression));
    std::vector<Imf::Header> headers;
    for (size_t i = 0; i < kind.parts.size(); ++i) {
      headers.push_back(header_of(kind.parts[i], i, kind.parts));
      headers.back().lineOrder() = kind.order;
      // A file that does not say when its picture was made is given the time it was written.
      if (kind.every_attribute) {
        add_every_attribute(headers.back());
      } else {
        // A fixed date is copied as it is. Without it each copy would get its own time of writing,
        // and the byte for byte comparison at the end could fail across a change of second.
        headers.back().insert("capDate", Imf::StringAttribute("2026:12:31 23:59:59"));
      }
    }
    const std::string in = dir / "in.exr", by_exr = dir / "openexr.exr",
                      by_library = dir / "library.exr";
    write_exr(in, headers);
    pass_through(PictureLibrary::OpenExr, in, by_exr);
    if (kind.library_fails) {
      EXPECT_THROW(pass_through(PictureLibrary::ImageLibrary, in, by_library), RunError);
      use_picture_library(PictureLibrary::ImageLibrary);
      // With no second copy to compare against, the input alone is the measure here.
      EXPECT_EQ(stored_samples(by_exr), stored_samples(in));
      const std::vector<Attributes> read = stored_attributes(in), exr = stored_attributes(by_exr);
      ASSERT_EQ(exr.size(), read.size());
      for (size_t p = 0; p < read.size(); ++p) {
        for (const auto& [name, value] : read[p]) {
          if (!record.count(name)) {
            // at() throws if the attribute is missing, which fails the test as a different value
            // does.
            EXPECT_EQ(exr[p].at(name), value) << name;
          }
        }
      }
      continue;
    }
    pass_through(PictureLibrary::ImageLibrary, in, by_library);

    // The same samples; and, where the compression loses nothing, IN's.
    EXPECT_EQ(stored_samples(by_exr), stored_samples(by_library));
    // The enum runs from NO, RLE, ZIPS and ZIP to PIZ, 0 to 4, and these keep every bit. Those
    // tried after it, from PXR24 on, lose precision in some of the mixed channels, so there only
    // the two copies are compared.
    const bool lossless = compression <= Imf::PIZ_COMPRESSION;
    if (lossless) {
      EXPECT_EQ(stored_samples(by_exr), stored_samples(in));
    }

    // Every attribute of IN, but iophost's record of the render; the image library's file has
    // the same, but for the attributes of types it does not write, and an empty string.
    const std::vector<Attributes> read = stored_attributes(in);
    const std::vector<Attributes> exr = stored_attributes(by_exr);
    const std::vector<Attributes> library = stored_attributes(by_library);
    ASSERT_EQ(exr.size(), read.size());
    ASSERT_EQ(library.size(), read.size());
    for (size_t p = 0; p < read.size(); ++p) {
      if (kind.every_attribute) {
        // This input holds no capDate, so both copies were given one as they were written. The
        // times may differ by a second; the length and the type may not.
        EXPECT_EQ(exr[p].at("capDate").second.size(), std::string("2027:01:04 04:14:55").size());
        EXPECT_EQ(exr[p].at("capDate").first, library[p].at("capDate").first);
      }
      for (const auto& [name, value] : read[p]) {
        if (record.count(name)) continue;
        const auto kept = exr[p].find(name);
        ASSERT_NE(kept, exr[p].end()) << name;
        if (name == "lineOrder") {
          // INCREASING_Y is stored as a single zero byte. The bottom up kind is therefore the one
          // whose line order changes on the way.
          EXPECT_EQ(kept->second.second, std::string(1, '\0')) << "written top down";
        } else {
          EXPECT_EQ(kept->second, value) << name;
        }
      }
      // Holds each name on which the two copies differ: absent from the image library's, stored
      // there with another type or value, or, from the second loop, found there alone.
      std::set<std::string> lost;
      for (const auto& [name, value] : exr[p]) {
        if (name == "capDate" && kind.every_attribute) continue;  // the seconds may differ
        const auto written = library[p].find(name);
        if (written == library[p].end() || written->second != value) lost.insert(name);
      }
      for (const auto& [name, value] : library[p]) {
        if (!exr[p].count(name)) lost.insert(name);
      }
      // The image library loses attributes of the types it has none for, and an empty string
      // (it says so), and adds its own: its name of a part's chunk count, and of an envmap.
      std::set<std::string> changed_by_library;
      if (kind.every_attribute) {
        changed_by_library = {"anEmptyString", "deepImageState", "preview", "studioThing",
                              "textureformat"};
      }
      if (kind.parts.size() > 1) changed_by_library.insert("openexr:chunkCount");
      // The sets must be equal, so an image library that starts to keep one of these attributes
      // fails the test just as one that loses another does.
      EXPECT_EQ(lost, changed_by_library);
      EXPECT_EQ(exr[p].at("Software").second, library[p].at("Software").second);
    }
    // What both wrote is one file byte for byte where no attribute was lost or added.
    if (!kind.every_attribute && kind.parts.size() == 1) {
      std::ifstream a(by_exr, std::ios::binary), b(by_library, std::ios::binary);
      EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                             std::istreambuf_iterator<char>(b)));
    }
  }
  fs::remove_all(dir);
}

// A node sees an EXR's unsigned integers as the image library converts them, and what it makes
// of them goes back the same way: a float of 0 to 1 onto 0 to 2^32 - 1, clamped and rounded.
TEST(ExrLibraries, UnsignedIntegersConvertAsTheImageLibraryConvertsThem) {
  // Chosen around the limits of a float: 16777217 is the first whole number it cannot hold, and
  // 4294967040 is the largest float below 2^32.
  std::vector<uint32_t> integers = {0,           1,           2,           255,
                                    65535,       16777216,    16777217,    2147483647u,
                                    2147483648u, 4294967040u, 4294967294u, 4294967295u};
  // Both zeros, values just inside and outside 0 to 1, the infinities and NaN. For each the
  // expected integer is whatever the image library gives, not a number written here.
  std::vector<float> floats = {0.0f,
                               -0.0f,
                               1e-10f,
                               0.5f,
                               1.0f,
                               1.0000001f,
                               -1.0f,
                               2.0f,
                               1e30f,
                               -1e30f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               0.2f,
                               0.7f,
                               0.999999f};
  std::mt19937 random(5);
  for (int i = 0; i < 100000; ++i) {
    integers.push_back(static_cast<uint32_t>(random()));
    floats.push_back(std::uniform_real_distribution<float>(-0.1f, 1.1f)(random));
  }
  std::vector<float> library_floats(integers.size());
  ASSERT_TRUE(OIIO::convert_pixel_values(OIIO::TypeUInt32, integers.data(), OIIO::TypeFloat,
                                         library_floats.data(), static_cast<int>(integers.size())));
  for (size_t i = 0; i < integers.size(); ++i) {
    const float own = uint32_to_float(integers[i]);
    // Comparing bytes asks for the same float bit for bit. ASSERT stops at the first mismatch,
    // where EXPECT could report a hundred thousand.
    ASSERT_EQ(std::memcmp(&own, &library_floats[i], 4), 0) << integers[i];
  }
  std::vector<uint32_t> library_integers(floats.size());
  ASSERT_TRUE(OIIO::convert_pixel_values(OIIO::TypeFloat, floats.data(), OIIO::TypeUInt32,
                                         library_integers.data(), static_cast<int>(floats.size())));
  for (size_t i = 0; i < floats.size(); ++i) {
    ASSERT_EQ(float_to_uint32(floats[i]), library_integers[i]) << floats[i];
  }
}

// What OpenEXR's path does not read is one line naming the file: a frame of an EXR sequence that
// is another format under an EXR's name, and channels sampled on fewer pixels than the picture.
TEST(ExrLibraries, WhatOpenExrsPathCannotReadIsOneLine) {
  const fs::path dir = fs::temp_directory_path() / ("exr-refused-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string png = dir / "frame.2.exr";
  {
    // The writer is chosen by format name and not by the path, which is how PNG data ends up under
    // a name ending in .exr.
    const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create("png");
    ASSERT_TRUE(out && out->open(png, OIIO::ImageSpec(4, 4, 3, OIIO::TypeUInt8)));
    const std::vector<unsigned char> pixels(4 * 4 * 3, 128);
    ASSERT_TRUE(out->write_image(OIIO::TypeUInt8, pixels.data()) && out->close());
  }
  const std::string subsampled = dir / "chroma.exr";
  {
    Imf::Header header(8, 8);
    header.channels().insert("Y", Imf::Channel(Imf::HALF));
    // One RY sample stands for 2 by 2 pixels, so the 8 by 8 picture has 4 by 4 of them: 16 values
    // against 64 of Y.
    header.channels().insert("RY", Imf::Channel(Imf::HALF, 2, 2));
    std::vector<half> y(64, half(0.5f)), ry(16, half(0.25f));
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(y.data()), 2, 16));
    // Strides are in bytes per stored sample: 2 for a half, and 4 samples of 2 bytes make a row of
    // 8, against 16 for Y.
    frame.insert("RY", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(ry.data()), 2, 8, 2, 2));
    Imf::OutputFile file(subsampled.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(8);
  }
  const struct {
    std::string path, said;
  } cases[] = {
      {png, "cannot read " + png + ": it is not an EXR file"},
      {subsampled,
       "cannot read " + subsampled + ": channel 'RY' is subsampled, which iophost does not read"},
  };
  use_picture_library(PictureLibrary::OpenExr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      // The refusal has to come from opening the file, before any part is asked for.
      open_picture(c.path);
      ADD_FAILURE() << "read";
    } catch (const RunError& e) {
      // The whole message is compared, so a change of wording in the reader has to be made here as
      // well.
      EXPECT_EQ(std::string(e.what()), c.said);
    }
  }
  use_picture_library(PictureLibrary::ImageLibrary);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace iophost
