// SPDX-License-Identifier: Apache-2.0
#include "picture/exr_reader.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfFramesPerSecond.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledInputPart.h>

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "picture/codec_threads.h"
#include "picture/exr_run.h"

namespace iophost {

namespace {

// Opens an EXR file with OpenEXR, turns each part's header into a PictureSpec, and decodes pixels
// chunk by chunk into float planes. The constructor fills parts_ through exr_picture_spec(), and
// reading relies on those specs for windows, channel order and tile sizes. Each spec also carries
// a copy of its header in an ExrNative, which exr_header_of() hands back to the writer.
// read_rows() decodes whole parts for rendering, while ends() decodes only the last block to learn
// whether it is there. Both reach the file through file(), which opens it again once read_rows()
// has let it go.
struct ExrNative : NativeSpec {
  explicit ExrNative(const Imf::Header& h) : header(h) {}
  Imf::Header header;
};

// Where a channel goes among those of its layer, as the image library orders them: colour,
// then position, the complex pair, alpha, and depth; Z is a position in a layer that has an X.
int rank_in_layer(const std::string& suffix, bool has_x) {
  // The index in this table is the rank, compared without regard to case. Z stands in it twice: at
  // 8 as a position, after X and Y, and at 19 as a depth, after alpha.
  static const char* const kOrder[] = {"R",  "Red",  "G",    "Green", "B",     "Blue", "X",  "Y",
                                       "Z",  "real", "imag", "A",     "Alpha", "AR",   "RA", "AG",
                                       "GA", "AB",   "BA",   "Z",     "Depth", "Zback"};
  const int count = static_cast<int>(sizeof kOrder / sizeof kOrder[0]);
  for (int i = 0; i < count; ++i) {
    if (strcasecmp(suffix.c_str(), kOrder[i]) != 0) continue;
    // The 8 is tied to the table above: a name added before the first Z moves it, and this number
    // must move with it.
    if (i == 8 && !has_x) continue;  // the first Z is a position's
    return i;
  }
  // A suffix the table lacks ranks after every known one; such channels tie, and the stable sort
  // leaves them in the order the list gave.
  return count;
}

// Keeps the final dot, so that the result's length is also where the suffix starts:
// "diffuse.left.R" gives "diffuse.left.", and a name without a dot gives "".
std::string layer_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(0, dot + 1);
}

std::vector<std::string> channels_in_order(const Imf::ChannelList& list) {
  std::vector<std::string> names;
  for (auto c = list.begin(); c != list.end(); ++c) names.emplace_back(c.name());
  const auto has_x = [&](const std::string& layer) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return layer_of(n) == layer && strcasecmp(n.c_str() + layer.size(), "X") == 0;
    });
  };
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const std::string la = layer_of(a), lb = layer_of(b);
    // Layers go by plain string comparison, so channels without a layer, whose layer is "", come
    // first.
    if (la != lb) return la < lb;
    const bool x = has_x(la);
    return rank_in_layer(a.substr(la.size()), x) < rank_in_layer(b.substr(lb.size()), x);
  });
  return names;
}

SampleType sample_type(Imf::PixelType type) {
  switch (type) {
    case Imf::UINT:
      return SampleType::UInt32;
    case Imf::HALF:
      return SampleType::Half;
    case Imf::FLOAT:
      return SampleType::Float;
    default:
      return SampleType::Unknown;
  }
}

std::string compression_name(Imf::Compression compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION:
      return "none";
    case Imf::RLE_COMPRESSION:
      return "rle";
    case Imf::ZIPS_COMPRESSION:
      return "zips";
    case Imf::ZIP_COMPRESSION:
      return "zip";
    case Imf::PIZ_COMPRESSION:
      return "piz";
    case Imf::PXR24_COMPRESSION:
      return "pxr24";
    case Imf::B44_COMPRESSION:
      return "b44";
    case Imf::B44A_COMPRESSION:
      return "b44a";
    case Imf::DWAA_COMPRESSION:
      return "dwaa";
    case Imf::DWAB_COMPRESSION:
      return "dwab";
    default:
      return "";
  }
}

bool is_deep(const Imf::Header& header) {
  // Asks for the type attribute first, since header.type() throws when the header has none.
  return header.hasType() && Imf::isDeepData(header.type());
}

// Where pixel (0, 0) would be in memory laid out from `at`, which holds pixel (x, y), the
// pixels `x_stride` and the scan lines `y_stride` bytes apart (negative for planes, whose rows
// run bottom up): what an OpenEXR slice is given. Computed on addresses, since it may lie
// outside the memory.
char* slice_origin(const void* at, int x, int y, std::ptrdiff_t x_stride, std::ptrdiff_t y_stride) {
  // Unsigned arithmetic wraps, so a negative offset works too: with x 0, y 10 and a y_stride of
  // -400 the offset is -4000, and the origin lies 4000 bytes after `at`.
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) -
                                 static_cast<std::uintptr_t>(x * x_stride + y * y_stride));
}

// Each channel's slice for scan lines of a part: floats straight into its planes (planes_of()
// of it, rows bottom up), which OpenEXR converts halves to as it decodes; unsigned integers as
// stored into the part's exact copy, converted after.
Imf::FrameBuffer frame_into(PicturePart& part, const std::vector<float*>& planes) {
  const PictureSpec& spec = part.spec;
  const std::ptrdiff_t width = spec.width;
  // The data window's last scan line, which is the first row of each plane.
  const int bottom = spec.y + spec.height - 1;
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < spec.channelnames.size(); ++c) {
    // The exact copy runs top down from the window's first scan line, 4 bytes a sample with no
    // padding, so exact[c] must already have room for the whole window.
    if (spec.channelformat(static_cast<int>(c)) == SampleType::UInt32) {
      frame.insert(
          spec.channelnames[c],
          Imf::Slice(Imf::UINT, slice_origin(part.exact[c].data(), spec.x, spec.y, 4, width * 4), 4,
                     static_cast<size_t>(width * 4)));
    } else {
      const std::ptrdiff_t up = -width * static_cast<std::ptrdiff_t>(sizeof(float));
      frame.insert(spec.channelnames[c],
                   Imf::Slice(Imf::FLOAT, slice_origin(planes[c], spec.x, bottom, 4, up), 4,
                              static_cast<size_t>(up)));
    }
  }
  return frame;
}

// The unsigned integers of scan lines first .. first + rows - 1, read into the exact copy, as
// floats into the planes.
void integers_to_planes(PicturePart& part, const std::vector<float*>& planes, int first, int rows) {
  const PictureSpec& spec = part.spec;
  const size_t width = static_cast<size_t>(spec.width);
  // Taken as the zero of the plane's rows, so that from_bottom is 0 for the last scan line.
  const long long bottom = host_row(spec, spec.y + spec.height - 1);
  for (size_t c = 0; c < static_cast<size_t>(spec.nchannels); ++c) {
    if (spec.channelformat(static_cast<int>(c)) != SampleType::UInt32) continue;
    for_each_row(rows, [&](int j) {
      const size_t from_bottom = static_cast<size_t>(host_row(spec, first + j) - bottom);
      const unsigned char* kept = exact_row(part, c, first + j);
      float* plane = planes[c] + from_bottom * width;
      for (size_t i = 0; i < width; ++i) {
        uint32_t value;
        // Copied as bytes, since the buffer holds unsigned chars and is not to be read through a
        // uint32_t pointer.
        std::memcpy(&value, kept + i * 4, 4);
        plane[i] = uint32_to_float(value);
      }
    });
  }
}

}  // namespace

PictureSpec exr_picture_spec(const Imf::Header& header) {
  PictureSpec spec;
  const Imath::Box2i& data = header.dataWindow();
  const Imath::Box2i& display = header.displayWindow();
  spec.x = data.min.x;
  spec.y = data.min.y;
  // EXR windows include their max corner, hence the + 1: columns 0 to 1919 are 1920 wide.
  spec.width = data.max.x - data.min.x + 1;
  spec.height = data.max.y - data.min.y + 1;
  spec.full_x = display.min.x;
  spec.full_y = display.min.y;
  spec.full_width = display.max.x - display.min.x + 1;
  spec.full_height = display.max.y - display.min.y + 1;
  if (header.hasTileDescription()) {
    spec.tile_width = static_cast<int>(header.tileDescription().xSize);
    spec.tile_height = static_cast<int>(header.tileDescription().ySize);
  }
  spec.deep = is_deep(header);
  spec.channelnames = channels_in_order(header.channels());
  spec.nchannels = static_cast<int>(spec.channelnames.size());
  for (const std::string& name : spec.channelnames) {
    spec.channelformats.push_back(sample_type(header.channels().find(name).channel().type));
  }
  spec.format = spec.channelformats.empty() ? SampleType::Half : spec.channelformats.front();
  // Formats are listed by channel only when they differ: with all channels half the list is
  // emptied and `format` speaks for them, while half R, G, B with a float Z keeps four entries.
  if (std::all_of(spec.channelformats.begin(), spec.channelformats.end(),
                  [&](SampleType t) { return t == spec.format; })) {
    spec.channelformats.clear();
  }
  for (int c = 0; c < spec.nchannels; ++c) {
    const std::string& name = spec.channelnames[static_cast<size_t>(c)];
    // The first match wins, on the whole name and its exact case: "diffuse.A" or "a" is not taken
    // as the part's alpha.
    if (spec.alpha_channel < 0 && (name == "A" || name == "Alpha")) spec.alpha_channel = c;
  }
  spec.compression = compression_name(header.compression());
  spec.pixel_aspect = header.pixelAspectRatio();
  spec.colour_space = "Linear";
  if (Imf::hasFramesPerSecond(header)) {
    const Imf::Rational& rate = Imf::framesPerSecond(header);
    spec.frames_per_second[0] = rate.n;
    spec.frames_per_second[1] = static_cast<int>(rate.d);
  }
  if (const auto* software = header.findTypedAttribute<Imf::StringAttribute>("Software")) {
    spec.software = software->value();
  }
  // A copy of the header, so it stays usable after file_ is let go.
  spec.native = std::make_shared<ExrNative>(header);
  return spec;
}

const Imf::Header* exr_header_of(const PictureSpec& spec) {
  // Null both for a spec with no native part and for one that another kind of reader filled.
  const auto* native = dynamic_cast<const ExrNative*>(spec.native.get());
  return native ? &native->header : nullptr;
}

ExrReader::ExrReader(const std::string& path) : PictureReader(path) {
  check_regular_file(path);
  if (!is_exr_file(path)) throw RunError("cannot read " + path + ": it is not an EXR file");
  try {
    file_ = std::make_unique<Imf::MultiPartInputFile>(path.c_str());
    for (int part = 0; part < file_->parts(); ++part) {
      const Imf::Header& header = file_->header(part);
      PictureSpec spec = exr_picture_spec(header);
      for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
        // The slices built in this file all assume one sample per pixel in both directions, so
        // other channels are refused here, before any buffer is laid out for them.
        if (c.channel().xSampling != 1 || c.channel().ySampling != 1) {
          throw RunError("cannot read " + path + ": channel '" + c.name() +
                         "' is subsampled, which iophost does not read");
        }
      }
      // Every level mode but a single level counts, ripmaps included.
      const bool mipmapped =
          header.hasTileDescription() && header.tileDescription().mode != Imf::ONE_LEVEL;
      check_part(path, spec, mipmapped, part);
      parts_.push_back(std::move(spec));
    }
  } catch (const RunError&) {
    // Passed on as it is: it already names the file, and the handler below would wrap it again.
    throw;
  } catch (const std::exception& e) {
    throw file_error("cannot read", path, e.what());
  }
  if (parts_.empty()) throw RunError("cannot read " + path + ": it holds no parts");
}

Imf::MultiPartInputFile& ExrReader::file() {
  if (!file_) file_ = std::make_unique<Imf::MultiPartInputFile>(path_.c_str());
  return *file_;
}

// Slices take the types the file's header gives, so nothing is converted; samples are interleaved
// by pixel, rows top down. In a tiled part, y must start a row of tiles and the rows must end with
// one or with the window, since whole tiles are decoded into `stored`.
void ExrReader::read_stored(int index, int y, int rows, unsigned char* stored) {
  const PictureSpec& spec = parts_[static_cast<size_t>(index)];
  const Imf::Header& header = file().header(index);
  const size_t pixel = spec.pixel_bytes();
  const size_t line = pixel * static_cast<size_t>(spec.width);
  const std::vector<size_t> offsets = channel_offsets(spec);
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < spec.channelnames.size(); ++c) {
    const Imf::PixelType type = header.channels().find(spec.channelnames[c]).channel().type;
    frame.insert(spec.channelnames[c],
                 Imf::Slice::Make(type, stored + offsets[c], Imath::V2i(spec.x, y), spec.width,
                                  rows, pixel, line));
  }
  if (spec.tile_width > 0) {
    Imf::TiledInputPart part(file(), index);
    part.setFrameBuffer(frame);
    const int first = (y - spec.y) / spec.tile_height;
    const int last = (y + rows - 1 - spec.y) / spec.tile_height;
    part.readTiles(0, part.numXTiles(0) - 1, first, last);
  } else {
    Imf::InputPart part(file(), index);
    part.setFrameBuffer(frame);
    part.readPixels(y, y + rows - 1);
  }
}

void ExrReader::read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                          const std::function<bool(int)>& read) {
  bool stopped = false;
  try {
    const PictureSpec& spec = part.spec;
    // Covers the whole data window, so one frame buffer serves every chunk.
    const Imf::FrameBuffer frame = frame_into(part, planes);
    const int most = chunk_rows(spec);
    for (int y = spec.y; y < spec.y + spec.height && !stopped; y += most) {
      // The last chunk is cut to what is left: 100 lines in chunks of 64 are read as 64, then 36.
      const int rows = std::min(most, spec.y + spec.height - y);
      if (spec.tile_width > 0) {
        Imf::TiledInputPart in(file(), index);
        in.setFrameBuffer(frame);
        in.readTiles(0, in.numXTiles(0) - 1, (y - spec.y) / spec.tile_height,
                     (y + rows - 1 - spec.y) / spec.tile_height);
      } else {
        Imf::InputPart in(file(), index);
        in.setFrameBuffer(frame);
        in.readPixels(y, y + rows - 1);
      }
      // Must come before read() is called, which announces these lines as ready: until then their
      // integer channels are only in the exact copy.
      integers_to_planes(part, planes, y, rows);
      // Given the scan line after the last one decoded; false ends the reading early without an
      // error, and an empty `read` never stops it.
      stopped = read && !read(y + rows);
    }
    // Kept open after a stop or an earlier part, since other parts may still be read from it.
    if (!stopped && index + 1 == static_cast<int>(parts_.size())) file_.reset();
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw file_error("cannot read", part.where, e.what());
  }
}

bool ExrReader::ends(int index) {
  const PictureSpec& spec = parts_[static_cast<size_t>(index)];
  const int block = spec.tile_height > 0 ? spec.tile_height : 1;
  // Where the last row of tiles starts: 100 lines from y 0 in tiles 64 high give 99 / 64 * 64 =
  // 64, so 36 lines are read. Without tiles it is the last scan line alone.
  const int first = spec.y + (spec.height - 1) / block * block;
  std::vector<unsigned char> rows(stored_bytes(spec, spec.y + spec.height - first));
  try {
    read_stored(index, first, spec.y + spec.height - first, rows.data());
    return true;
  } catch (const std::exception&) {
    // Whatever the library throws, be it on opening the file again or on decoding, means the end
    // is not there; the caller gets an answer, not an error.
    return false;
  }
}

}  // namespace iophost
