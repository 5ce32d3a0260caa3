// SPDX-License-Identifier: Apache-2.0
#include "picture/oiio_description.h"

#include <cstring>

#include "picture/half_samples.h"

namespace iophost {

namespace {

// Translates between the image library's ImageSpec and iophost's PictureSpec, and moves samples
// between a file's interleaved layout and contiguous lines. A PictureSpec made here carries a copy
// of the whole ImageSpec it came from, in this struct; image_spec() starts from that copy and lays
// the PictureSpec's fields over it, so attributes without a field of their own survive from reader
// to writer. Rows are read in the file's own types, then converted a channel at a time, straight
// through the half converters where they apply and otherwise by way of a buffer each thread keeps.
struct OiioNative : NativeSpec {
  explicit OiioNative(const OIIO::ImageSpec& s) : spec(s) {}
  OIIO::ImageSpec spec;
};

// Searched in both directions by the two functions below, so each type must appear once on either
// side. A type not listed becomes Unknown one way and TypeUnknown the other.
const std::pair<SampleType, OIIO::TypeDesc::BASETYPE> kTypes[] = {
    {SampleType::UInt8, OIIO::TypeDesc::UINT8},   {SampleType::Int8, OIIO::TypeDesc::INT8},
    {SampleType::UInt16, OIIO::TypeDesc::UINT16}, {SampleType::Int16, OIIO::TypeDesc::INT16},
    {SampleType::UInt32, OIIO::TypeDesc::UINT32}, {SampleType::Int32, OIIO::TypeDesc::INT32},
    {SampleType::UInt64, OIIO::TypeDesc::UINT64}, {SampleType::Int64, OIIO::TypeDesc::INT64},
    {SampleType::Half, OIIO::TypeDesc::HALF},     {SampleType::Float, OIIO::TypeDesc::FLOAT},
    {SampleType::Double, OIIO::TypeDesc::DOUBLE}};

}  // namespace

OIIO::TypeDesc type_desc(SampleType type) {
  for (const auto& t : kTypes) {
    if (t.first == type) return OIIO::TypeDesc(t.second);
  }
  return OIIO::TypeUnknown;
}

SampleType sample_type(OIIO::TypeDesc type) {
  for (const auto& t : kTypes) {
    // The base type alone is not enough: a three-float vector and an array of floats also have
    // base type FLOAT, and both must come out as Unknown.
    if (t.second == type.basetype && type.aggregate == OIIO::TypeDesc::SCALAR && type.arraylen == 0)
      return t.first;
  }
  return SampleType::Unknown;
}

PictureSpec picture_spec(const OIIO::ImageSpec& s) {
  PictureSpec p;
  p.x = s.x;
  p.y = s.y;
  p.z = s.z;
  p.width = s.width;
  p.height = s.height;
  p.depth = s.depth;
  p.full_x = s.full_x;
  p.full_y = s.full_y;
  p.full_width = s.full_width;
  p.full_height = s.full_height;
  p.tile_width = s.tile_width;
  p.tile_height = s.tile_height;
  p.nchannels = s.nchannels;
  p.format = sample_type(s.format);
  // Left empty when the library's list is empty, which means that every channel has the type in
  // `format`.
  for (OIIO::TypeDesc t : s.channelformats) p.channelformats.push_back(sample_type(t));
  p.channelnames = s.channelnames;
  p.alpha_channel = s.alpha_channel;
  p.deep = s.deep;
  p.compression = s.get_string_attribute("compression");
  p.rows_per_strip = s.get_int_attribute("tiff:RowsPerStrip", 0);
  p.bits_per_sample = s.get_int_attribute("oiio:BitsPerSample", 0);
  p.pixel_aspect = s.get_float_attribute("PixelAspectRatio", 1.0f);
  p.colour_space = s.get_string_attribute("oiio:ColorSpace");
  int rate[2] = {0, 0};
  // Without the attribute, the PictureSpec keeps the rate it was constructed with. A rate of
  // 24000/1001 is stored as those two integers, so nothing is rounded.
  if (s.getattribute("FramesPerSecond", OIIO::TypeRational, rate)) {
    p.frames_per_second[0] = rate[0];
    p.frames_per_second[1] = rate[1];
  }
  p.software = s.get_string_attribute("Software");
  p.native = std::make_shared<OiioNative>(s);
  return p;
}

OIIO::ImageSpec image_spec(const PictureSpec& p) {
  // Null both when the part carries no native description and when it carries another kind; either
  // way the spec is then built from the fields alone.
  const auto* native = dynamic_cast<const OiioNative*>(p.native.get());
  OIIO::ImageSpec s = native ? native->spec : OIIO::ImageSpec();
  s.x = p.x;
  s.y = p.y;
  s.z = p.z;
  s.width = p.width;
  s.height = p.height;
  s.depth = p.depth;
  s.full_x = p.full_x;
  s.full_y = p.full_y;
  s.full_width = p.full_width;
  s.full_height = p.full_height;
  // PictureSpec has no field for the full depth, so it stays as the native spec had it, raised to
  // 1 if it was 0.
  s.full_depth = std::max(1, s.full_depth);
  s.tile_width = p.tile_width;
  s.tile_height = p.tile_height;
  s.nchannels = p.nchannels;
  s.format = type_desc(p.format);
  // The native spec brings its own list, and appending to that would leave more entries than
  // channels.
  s.channelformats.clear();
  for (SampleType t : p.channelformats) s.channelformats.push_back(type_desc(t));
  s.channelnames = p.channelnames;
  s.alpha_channel = p.alpha_channel;
  // A native spec keeps the compression attribute it was read with, so changing `p.compression`
  // has no effect on such a part.
  if (!native && !p.compression.empty()) s.attribute("compression", p.compression);
  return s;
}

OIIO::TypeDesc stored_type(const OIIO::ImageSpec& spec) {
  return spec.channelformats.empty() ? spec.format : OIIO::TypeUnknown;
}

bool read_stored_rows(OIIO::ImageInput& in, int part, const OIIO::ImageSpec& spec, int y, int rows,
                      void* stored) {
  if (spec.tile_width > 0) {
    // Ranges are in the picture's own coordinates with the end left out: a data window at x = -10
    // and 100 wide reads from -10 to 90. The 0 after `part` is the full-size mip level.
    return in.read_tiles(part, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1, 0,
                         spec.nchannels, OIIO::TypeUnknown, stored);
  }
  return in.read_scanlines(part, 0, y, y + rows, spec.z, 0, spec.nchannels, OIIO::TypeUnknown,
                           stored);
}

namespace {

// A contiguous copy of one channel's stored samples, kept per thread for reuse.
unsigned char* scratch(size_t bytes) {
  // The pointer holds only until the same thread's next call, which may reallocate the buffer or
  // overwrite it. The buffer never shrinks, and its old contents are not cleared.
  thread_local std::vector<unsigned char> buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

// Copies `count` samples of `size` bytes from every `from_step` bytes to every `to_step` bytes;
// the common sizes are copied with a size the compiler knows.
template <size_t kSize>
void copy_samples(const unsigned char* from, size_t from_step, unsigned char* to, size_t to_step,
                  size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_step, from + i * from_step, kSize);
}

void copy_samples(size_t size, const unsigned char* from, size_t from_step, unsigned char* to,
                  size_t to_step, size_t count) {
  switch (size) {
    case 1:
      return copy_samples<1>(from, from_step, to, to_step, count);
    case 2:
      return copy_samples<2>(from, from_step, to, to_step, count);
    case 4:
      return copy_samples<4>(from, from_step, to, to_step, count);
    case 8:
      return copy_samples<8>(from, from_step, to, to_step, count);
    default:
      for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_step, from + i * from_step, size);
  }
}

}  // namespace

void channel_to_floats(const unsigned char* line, size_t pixel, size_t offset, OIIO::TypeDesc from,
                       size_t width, float* floats) {
  const size_t size = from.size();
  // A pixel as large as one float has a single channel, so its offset is 0 and the whole line is
  // already a contiguous plane.
  if (from == OIIO::TypeFloat && pixel == size) {
    std::memcpy(floats, line, width * size);
    return;
  }
  if (from == OIIO::TypeHalf) return halves_to_floats(line + offset, pixel, width, floats);
  // For 8-bit RGB 1920 pixels wide, `pixel` is 3 and `size` is 1: every third byte is gathered
  // into 1920 contiguous ones, which the library then converts, 255 becoming 1.0.
  unsigned char* samples = scratch(width * size);
  copy_samples(size, line + offset, pixel, samples, size, width);
  OIIO::convert_pixel_values(from, samples, OIIO::TypeFloat, floats, static_cast<int>(width));
}

void samples_to_channel(const void* samples, OIIO::TypeDesc from, size_t width, OIIO::TypeDesc to,
                        unsigned char* line, size_t pixel, size_t offset) {
  // Only float to half takes the direct way. Samples passed on in their stored type, half
  // included, go through the library's conversion below.
  if (from == OIIO::TypeFloat && to == OIIO::TypeHalf) {
    return floats_to_halves(static_cast<const float*>(samples), width, line + offset, pixel);
  }
  const size_t size = to.size();
  unsigned char* converted = scratch(width * size);
  OIIO::convert_pixel_values(from, samples, to, converted, static_cast<int>(width));
  // Writes only this channel's bytes in each pixel, so a full line takes one call for each
  // channel, in whatever order.
  copy_samples(size, converted, size, line + offset, pixel, width);
}

}  // namespace iophost
