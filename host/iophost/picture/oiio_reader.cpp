// SPDX-License-Identifier: Apache-2.0
#include "picture/oiio_reader.h"

#include <cstring>
#include <fstream>

#include "picture/codec_threads.h"
#include "picture/oiio_description.h"
#include "process/library_messages.h"

namespace iophost {

namespace {

// Scan lines first .. first + rows - 1, stored as the file stores them, into the part's planes
// (planes_of() of it), rows in parallel.
void to_planes(PicturePart& part, const OIIO::ImageSpec& spec, const std::vector<float*>& planes,
               int first, int rows, const unsigned char* stored) {
  const size_t pixel = spec.pixel_bytes(true);
  const size_t width = static_cast<size_t>(spec.width);
  const std::vector<size_t> offsets = channel_offsets(part.spec);
  const long long bottom = host_row(part.spec, spec.y + spec.height - 1);
  for_each_row(rows, [&](int j) {
    const size_t from_bottom = static_cast<size_t>(host_row(part.spec, first + j) - bottom);
    const unsigned char* line = stored + static_cast<size_t>(j) * width * pixel;
    for (int c = 0; c < spec.nchannels; ++c) {
      const size_t ch = static_cast<size_t>(c);
      const OIIO::TypeDesc type = spec.channelformat(c);
      float* plane = planes[ch] + from_bottom * width;
      channel_to_floats(line, pixel, offsets[ch], type, width, plane);
      if (part.exact[ch].empty()) continue;
      const size_t size = type.size();
      unsigned char* kept = exact_row(part, ch, first + j);
      for (size_t i = 0; i < width; ++i)
        std::memcpy(kept + i * size, line + i * pixel + offsets[ch], size);
    }
  });
}

// The file's last bytes, where a format that can only be read from the start ends.
std::string last_bytes(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < static_cast<std::streamoff>(n)) return "";
  in.seekg(size - static_cast<std::streamoff>(n));
  std::string bytes(n, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  return in ? bytes : "";
}

}  // namespace

OiioReader::OiioReader(const std::string& path, bool quiet) : PictureReader(path) {
  check_regular_file(path);
  // Unassociated alpha is read as it is stored, so that passed-through rows come back as they
  // were; the writer learns the same from the ImageSpec.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  CaptureThenWarn capture(quiet ? "" : path);
  in_ = OIIO::ImageInput::open(path, &config);
  if (!in_) throw file_error("cannot read", path, OIIO::geterror() + "\n" + capture.text());
  for (int part = 0; in_->seek_subimage(part, 0); ++part) {
    OIIO::ImageSpec spec = in_->spec();
    const bool mipmapped = in_->seek_subimage(part, 1);
    PictureSpec picture = picture_spec(spec);
    check_part(path, picture, mipmapped, part);
    complete_channel_layout(picture);
    specs_.push_back(image_spec(picture));  // the library's, with every channel named and typed
    parts_.push_back(std::move(picture));
  }
  in_->geterror();  // the failed seek past the last part
  if (parts_.empty()) throw file_error("cannot read", path, capture.text());
}

void OiioReader::read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                           const std::function<bool(int)>& read) {
  const OIIO::ImageSpec& spec = specs_[static_cast<size_t>(index)];
  CaptureThenWarn capture(part.where);
  bool stopped = false;
  for_each_chunk(part.spec, [&](int y, int rows, unsigned char* stored) {
    if (stopped) return;
    if (!read_stored_rows(*in_, index, spec, y, rows, stored))
      throw file_error("cannot read", part.where, in_->geterror() + "\n" + capture.text());
    to_planes(part, spec, planes, y, rows, stored);
    stopped = read && !read(y + rows);
  });
  const std::string late = in_->geterror();
  if (!late.empty()) throw file_error("cannot read", part.where, late + "\n" + capture.text());
}

bool OiioReader::ends(int index) {
  const std::string format = in_->format_name();
  if (format == "png") return last_bytes(path_, 8).substr(0, 4) == std::string("IEND", 4);
  if (format == "jpeg") return last_bytes(path_, 2) == "\xff\xd9";
  const OIIO::ImageSpec& spec = specs_[static_cast<size_t>(index)];
  const int last = spec.y + spec.height - 1;
  StderrCapture quiet;  // what the library says of a damaged file is told as the reason
  std::vector<unsigned char> row;
  bool read = false;
  if (spec.tile_width > 0) {
    const int first = spec.y + (spec.height - 1) / spec.tile_height * spec.tile_height;
    row.resize(spec.tile_bytes(true) *
               static_cast<size_t>((spec.width + spec.tile_width - 1) / spec.tile_width));
    read = in_->read_tiles(index, 0, spec.x, spec.x + spec.width, first, last + 1, spec.z,
                           spec.z + 1, 0, spec.nchannels, OIIO::TypeUnknown, row.data());
  } else {
    row.resize(spec.scanline_bytes(true));
    read = in_->read_scanlines(index, 0, last, last + 1, spec.z, 0, spec.nchannels,
                               OIIO::TypeUnknown, row.data());
  }
  in_->geterror();
  return read;
}

}  // namespace iophost
