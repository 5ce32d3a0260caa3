// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_reader.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <set>

#include "DDImage/HostChannels.h"
#include "picture/codec_threads.h"
#include "process/library_messages.h"
#include "process/usable_memory.h"

using DD::Image::Channel;

namespace iophost {

namespace {

void check_regular_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw RunError("cannot read " + path + ": " +
                   (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
  }
  if (S_ISDIR(st.st_mode)) throw RunError("cannot read " + path + ": it is a directory");
  if (!S_ISREG(st.st_mode)) {
    throw RunError("cannot read " + path + ": it is not a regular file (a device, FIFO or socket)");
  }
  if (access(path.c_str(), R_OK) != 0) {
    throw RunError("cannot read " + path + ": permission denied");
  }
}

void check_part(const std::string& path, const OIIO::ImageSpec& spec, bool mipmapped, int part) {
  const std::string where =
      "cannot read " + path + (part > 0 ? " (part " + std::to_string(part + 1) + ")" : "");
  if (spec.deep) {
    throw RunError(where +
                   ": it is a deep image (several samples per pixel); flatten it first, "
                   "e.g. oiiotool IN --flatten -o FLAT.exr");
  }
  if (mipmapped) {
    throw RunError(where +
                   ": it is MIP-mapped; take its full-size level first, "
                   "e.g. oiiotool IN --unmip -o FLAT.exr");
  }
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0) {
    throw RunError(where + ": it holds no pixels");
  }
  if (spec.depth > 1) throw RunError(where + ": volume images are not supported");
  if (spec.nchannels > DD::Image::Chan_Last) {
    throw RunError(where + ": it has " + std::to_string(spec.nchannels) +
                   " channels, more than the " + std::to_string(DD::Image::Chan_Last) +
                   " a node can hold");
  }
}

// A reader may name fewer channels than it has (FITS names only the first) or give fewer
// channel types: every channel gets a name, unnamed ones "channelN" by their place as the
// image library names them, and a type, the picture's own where none is given.
void complete_channel_layout(OIIO::ImageSpec& spec) {
  const size_t channels = static_cast<size_t>(std::max(0, spec.nchannels));
  for (size_t c = 0; c < channels; ++c) {
    if (c >= spec.channelnames.size()) spec.channelnames.emplace_back();
    if (spec.channelnames[c].empty()) spec.channelnames[c] = "channel" + std::to_string(c);
  }
  spec.channelnames.resize(channels);
  if (!spec.channelformats.empty()) spec.channelformats.resize(channels, spec.format);
}

// A header can claim any size; refuse what this machine could not hold rather than die on it.
void check_memory(const std::string& path, const OIIO::ImageSpec& spec) {
  const double bytes = part_bytes(spec);
  const double memory = usable_memory();
  if (memory > 0 && bytes > memory) {
    throw RunError("cannot read " + path + ": its " + std::to_string(spec.width) + " x " +
                   std::to_string(spec.height) +
                   " pixels need more memory than this process may use");
  }
}

// Scan lines first .. first + rows - 1, stored as the file stores them, into the part's planes
// (planes_of() of it), rows in parallel.
void to_planes(PicturePart& part, const std::vector<float*>& planes, int first, int rows,
               const unsigned char* stored) {
  const OIIO::ImageSpec& spec = part.spec;
  const size_t pixel = spec.pixel_bytes(true);
  const size_t width = static_cast<size_t>(spec.width);
  const std::vector<size_t> offsets = channel_offsets(spec);
  const long long bottom = host_row(spec, spec.y + spec.height - 1);
  for_each_row(rows, [&](int j) {
    const size_t from_bottom = static_cast<size_t>(host_row(spec, first + j) - bottom);
    const unsigned char* line = stored + static_cast<size_t>(j) * width * pixel;
    for (int c = 0; c < spec.nchannels; ++c) {
      const size_t ch = static_cast<size_t>(c);
      const OIIO::TypeDesc type = spec.channelformat(c);
      float* plane = planes[ch] + from_bottom * width;
      channel_to_floats(line, pixel, offsets[ch], type, width, plane);
      if (part.exact[ch].empty()) continue;
      const size_t size = type.size();
      unsigned char* kept =
          part.exact[ch].data() + static_cast<size_t>(first + j - spec.y) * width * size;
      for (size_t i = 0; i < width; ++i)
        std::memcpy(kept + i * size, line + i * pixel + offsets[ch], size);
    }
  });
}

}  // namespace

DD::Image::IopInfo host_info(const OIIO::ImageSpec& spec, const std::string& path,
                             DD::Image::ChannelSet channels) {
  const long long x = static_cast<long long>(spec.x) - spec.full_x;
  const long long top = host_row(spec, spec.y);
  const long long bottom = top - spec.height + 1;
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

PictureReader::PictureReader(const std::string& path) : path_(path) {
  check_regular_file(path);
  // Unassociated alpha is read as it is stored, so that passed-through rows come back as they
  // were; the writer learns the same from the ImageSpec.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  {
    CaptureThenWarn capture(path);
    in_ = OIIO::ImageInput::open(path, &config);
    if (!in_) throw file_error("cannot read", path, OIIO::geterror() + "\n" + capture.text());
    for (int part = 0; in_->seek_subimage(part, 0); ++part) {
      OIIO::ImageSpec spec = in_->spec();
      const bool mipmapped = in_->seek_subimage(part, 1);
      check_part(path, spec, mipmapped, part);
      complete_channel_layout(spec);
      parts_.push_back(std::move(spec));
    }
    in_->geterror();  // the failed seek past the last part
    if (parts_.empty()) throw file_error("cannot read", path, capture.text());
  }
}

PicturePart PictureReader::read_part(int index) {
  PicturePart part = start_part(index);
  read_rows(index, part, planes_of(part), nullptr);
  return part;
}

PicturePart PictureReader::start_part(int index) {
  PicturePart part;
  part.spec = parts_[static_cast<size_t>(index)];
  const OIIO::ImageSpec& spec = part.spec;
  const std::string where =
      path_ + (parts_.size() > 1 ? " (part " + std::to_string(index + 1) + ")" : "");
  check_memory(where, spec);

  part.where = where;
  // Channels 1, 2, .. in file order until bind_channels() numbers them in the registry.
  DD::Image::ChannelSet set;
  std::set<std::string> names;
  for (const std::string& name : spec.channelnames) {
    if (!names.insert(name).second) {
      throw RunError("cannot read " + where + ": channel '" + name + "' twice");
    }
    const auto z = static_cast<Channel>(part.channels.size() + 1);
    set += z;
    part.channels.push_back(z);
  }
  part.image.reset(new PlanarImage(host_info(spec, where, set)));
  part.exact.resize(static_cast<size_t>(spec.nchannels));
  const size_t pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
  for (int c = 0; c < spec.nchannels; ++c) {
    const OIIO::TypeDesc type = spec.channelformat(c);
    if (wider_than_float(type))
      part.exact[static_cast<size_t>(c)] = LazyBytes(pixels * type.size());
  }

  return part;
}

void PictureReader::read_rows(int index, PicturePart& part, const std::vector<float*>& planes,
                              const std::function<bool(int)>& read) {
  const OIIO::ImageSpec& spec = part.spec;
  CaptureThenWarn capture(part.where);
  bool stopped = false;
  for_each_chunk(spec, [&](int y, int rows, unsigned char* stored) {
    if (stopped) return;
    if (!read_stored_rows(*in_, index, spec, y, rows, stored))
      throw file_error("cannot read", part.where, in_->geterror() + "\n" + capture.text());
    to_planes(part, planes, y, rows, stored);
    stopped = read && !read(y + rows);
  });
  const std::string late = in_->geterror();
  if (!late.empty()) throw file_error("cannot read", part.where, late + "\n" + capture.text());
}

std::shared_ptr<PicturePart> read_first_part(const std::string& path) {
  PictureReader reader(path);
  return std::make_shared<PicturePart>(reader.read_part(0));
}

}  // namespace iophost
