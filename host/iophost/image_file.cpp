/*
 * Reads a picture into planes of floats and writes such planes back, turning the file's scan line
 * numbers into host rows. Reading checks the path and the header before it allocates, maps each
 * channel name to an SDK channel, then fills the planes; writing goes the other way with the spec
 * kept from the read. Both directions pass through a buffer of interleaved pixels and
 * convert_rows, which relies on file.channels being in the file's channel order.
 */
#include "image_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "errors.h"

using DD::Image::Channel;

namespace iophost {

namespace {

// Scan lines are read and written in chunks of about this many bytes: large enough for the
// codec to work on many of a file's blocks in parallel, small beside the image itself.
const size_t kChunkBytes = 32u << 20;

// At least 16 rows however wide the picture, but never more than its height. With 1920 pixels of 4
// channels a row takes 30720 bytes, so 1092 rows fit and a picture 1080 high goes in one chunk.
int chunk_rows(const OIIO::ImageSpec& spec) {
  const size_t row_bytes =
      static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) * sizeof(float);
  const size_t rows = std::max<size_t>(16, kChunkBytes / std::max<size_t>(1, row_bytes));
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(spec.height)));
}

// Library messages may span several lines or end in a line break; they are flattened here so that
// the error stays on one line. An empty reason leaves out the colon too.
RunError file_error(const std::string& what, const std::string& path, std::string reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  for (char& c : reason) {
    if (c == '\n') c = ' ';
  }
  return RunError(what + " " + path + (reason.empty() ? "" : ": " + reason));
}

// Host row of the file's scan line: rows count up from the bottom of the display window.
long long host_row(const OIIO::ImageSpec& spec, long long scanline) {
  return static_cast<long long>(spec.full_y) + spec.full_height - 1 - scanline;
}

// Gives the data window relative to the display window, with x and y inclusive, r and t one past
// the end. In a 1920 x 1080 display window at 0, 0, a data window at 100, 200 of size 300 x 400
// becomes x 100, r 400, y 480, t 880.
DD::Image::IopInfo host_info(const OIIO::ImageSpec& spec, const std::string& path,
                             DD::Image::ChannelSet channels) {
  const long long x = static_cast<long long>(spec.x) - spec.full_x;
  const long long top = host_row(spec, spec.y);
  const long long bottom = top - spec.height + 1;
  // Tested while still long long, since the casts below would silently change a value that does
  // not fit. The ends one past the last column and row are tested, as those are what gets stored.
  for (long long v : {x, x + spec.width, bottom, top + 1}) {
    if (v < INT_MIN || v > INT_MAX) throw RunError("the windows of " + path + " are too large");
  }
  DD::Image::IopInfo info;
  info.x = static_cast<int>(x);
  info.r = static_cast<int>(x + spec.width);
  info.y = static_cast<int>(bottom);
  info.t = static_cast<int>(top + 1);
  info.format_width = spec.full_width;
  info.format_height = spec.full_height;
  info.channels = channels;
  return info;
}

enum class Direction { kToPlanes, kToPixels };

// Moves scan lines first .. first + rows - 1 between the file's interleaved pixels and the planes.
void convert_rows(const ImageFile& file, int first_scanline, int rows, std::vector<float>& pixels,
                  Direction direction) {
  const size_t width = static_cast<size_t>(file.spec.width);
  const size_t nch = static_cast<size_t>(file.spec.nchannels);
  for (int j = 0; j < rows; ++j) {
    // The buffer starts at first_scanline and runs down the picture, so the host row falls by one
    // as j grows.
    const int y = static_cast<int>(host_row(file.spec, first_scanline + j));
    float* interleaved = pixels.data() + static_cast<size_t>(j) * width * nch;
    for (size_t ch = 0; ch < nch; ++ch) {
      // Offset by the data window's left edge, so that plane[0] and the buffer's first pixel are
      // the same column even when the window does not start at 0.
      float* plane = file.image->row(file.channels[ch], y) + file.image->info().x;
      if (direction == Direction::kToPlanes) {
        // Channels alternate within a pixel: with 4 channels, channel 1 of pixel 2 is at 2 * 4 + 1
        // = 9.
        for (size_t i = 0; i < width; ++i) plane[i] = interleaved[i * nch + ch];
      } else {
        for (size_t i = 0; i < width; ++i) interleaved[i * nch + ch] = plane[i];
      }
    }
  }
}

// Picks a writer by the extension of path without creating a file, so it serves both the early
// check and the real write.
std::unique_ptr<OIIO::ImageOutput> open_output_format(const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  OIIO::geterror();  // clear what the failed look-ups left
  if (!out) throw file_error("cannot write", path, "no image format is known for its extension");
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, which means the current directory and needs no check.
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    throw RunError("cannot write " + path + ": directory " + dir.string() + " does not exist");
  }
  return out;
}

}  // namespace

ImageFile read_image_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw RunError("cannot read " + path + ": no such file");
  if (std::filesystem::is_directory(path, ec)) {
    throw RunError("cannot read " + path + ": it is a directory");
  }
  // The path is checked before the library opens it, so that the common mistakes get a plain
  // message instead of a codec's.
  if (access(path.c_str(), R_OK) != 0)
    throw RunError("cannot read " + path + ": permission denied");
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw file_error("cannot read", path, OIIO::geterror());

  ImageFile file;
  file.spec = in->spec();
  const OIIO::ImageSpec& spec = file.spec;
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) {
    throw RunError("cannot read " + path + ": it holds no pixels");
  }
  if (spec.depth > 1) throw RunError("cannot read " + path + ": volume images are not supported");
  if (spec.nchannels > DD::Image::Chan_Last) {
    throw RunError("cannot read " + path + ": it has " + std::to_string(spec.nchannels) +
                   " channels, more than the 32 a node can hold");
  }
  // A header can claim any size; refuse what this machine could not hold rather than die on it.
  const double bytes = static_cast<double>(spec.width) * spec.height * spec.nchannels * 4.0;
  const double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  // The size is multiplied as doubles, so a huge header cannot wrap round to a small number: 8192
  // x 4320 with 4 channels counts as 566231040 bytes. A memory figure that is not positive skips
  // the test.
  if (memory > 0 && bytes > memory) {
    throw RunError("cannot read " + path + ": its " + std::to_string(spec.width) + " x " +
                   std::to_string(spec.height) + " pixels need more memory than this machine has");
  }
  DD::Image::ChannelSet set;
  for (const std::string& name : spec.channelnames) {
    const Channel z = DD::Image::getChannel(name.c_str());
    if (z == DD::Image::Chan_Black) {
      throw RunError("cannot read " + path + ": no channel left for '" + name + "'");
    }
    // Two names can map to one SDK channel; they would share a plane and the later one would
    // overwrite the earlier.
    if (set.contains(z)) throw RunError("cannot read " + path + ": channel '" + name + "' twice");
    set += z;
    file.channels.push_back(z);
  }
  // Made only now because the planes depend on the complete channel set.
  file.image.reset(new PlanarImage(host_info(spec, path, set)));

  const size_t row_floats = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels);
  if (spec.tile_width == 0) {
    const int chunk = chunk_rows(spec);
    std::vector<float> pixels(row_floats * static_cast<size_t>(chunk));
    // y counts in the file's own scan lines, which start at spec.y and not necessarily at 0. The
    // end passed to the reader is exclusive, and the last chunk may be short: 2500 rows in chunks
    // of 1092 go as 1092, 1092 and 316.
    for (int y = spec.y; y < spec.y + spec.height; y += chunk) {
      const int rows = std::min(chunk, spec.y + spec.height - y);
      if (!in->read_scanlines(0, 0, y, y + rows, 0, 0, spec.nchannels, OIIO::TypeFloat,
                              pixels.data())) {
        throw file_error("cannot read", path, in->geterror());
      }
      convert_rows(file, y, rows, pixels, Direction::kToPlanes);
    }
  } else {
    // Tiled files are read whole, so this buffer holds the entire picture beside the planes.
    std::vector<float> pixels(row_floats * static_cast<size_t>(spec.height));
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeFloat, pixels.data())) {
      throw file_error("cannot read", path, in->geterror());
    }
    convert_rows(file, spec.y, spec.height, pixels, Direction::kToPlanes);
  }
  // A read can report success and still leave a message behind; that counts as a failure here.
  const std::string late = in->geterror();
  if (!late.empty()) throw file_error("cannot read", path, late);
  in->close();
  return file;
}

// The writer is dropped at once; only the exceptions of the look-up matter.
void check_output_path(const std::string& path) {
  open_output_format(path);
}

void write_image_file(const std::string& path, const ImageFile& file) {
  auto out = open_output_format(path);
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // In the target's own directory, so that the rename stays within one file system and replaces
  // the target in a single step. For out/a.exr in process 4242 this is out/.a.exr.iophost-4242;
  // the format was already chosen from path, so the changed ending does no harm.
  const std::string temp =
      (dir / ("." + target.filename().string() + ".iophost-" + std::to_string(getpid()))).string();

  OIIO::ImageSpec spec = file.spec;
  spec.tile_width = spec.tile_height = spec.tile_depth = 0;  // written as scan lines
  bool ok = out->open(temp, spec);
  const int chunk = chunk_rows(spec);
  std::vector<float> pixels(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels) *
                            static_cast<size_t>(chunk));
  for (int y = spec.y; ok && y < spec.y + spec.height; y += chunk) {
    const int rows = std::min(chunk, spec.y + spec.height - y);
    convert_rows(file, y, rows, pixels, Direction::kToPixels);
    ok = out->write_scanlines(y, y + rows, 0, OIIO::TypeFloat, pixels.data());
  }
  // close() stands first so that it runs even after a failed write. It can fail itself, when the
  // last data is flushed, and then the file must not be renamed into place.
  ok = out->close() && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw RunError("cannot write " + path + ": " + std::strerror(errno));
  }
  if (!ok) {
    std::string reason = out->geterror();
    std::remove(temp.c_str());
    throw file_error("cannot write", path, reason.empty() ? "the writer failed" : reason);
  }
}

}  // namespace iophost
