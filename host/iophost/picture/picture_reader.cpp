// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include "DDImage/HostChannels.h"
#include "picture/picture_libraries.h"
#include "process/usable_memory.h"

using DD::Image::Channel;

namespace iophost {

namespace {

// A header can claim any size; refuse what this machine could not hold rather than die on it.
void check_memory(const std::string& path, const PictureSpec& spec) {
  // The estimate covers the float planes, the exact copies and one chunk, so a refusal comes
  // before start_part() makes any plane.
  const double bytes = part_bytes(spec);
  const double memory = usable_memory();
  // A limit of zero or less skips the check.
  if (memory > 0 && bytes > memory) {
    throw RunError("cannot read " + path + ": its " + std::to_string(spec.width) + " x " +
                   std::to_string(spec.height) +
                   " pixels need more memory than this process may use");
  }
}

}  // namespace

void check_regular_file(const std::string& path) {
  // stat() follows symlinks, so a link to a regular file passes.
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

DD::Image::IopInfo host_info(const PictureSpec& spec, const std::string& path,
                             DD::Image::ChannelSet channels) {
  // Widened before subtracting, since the difference of two ints may not fit an int: x 10 in a
  // display window starting at -5 gives 15.
  const long long x = static_cast<long long>(spec.x) - spec.full_x;
  const long long top = host_row(spec, spec.y);
  // The file counts scan lines down and the host counts rows up, so the first scan line is the
  // highest row. With top 99 and height 40, bottom is 60, giving y 60 and t 100.
  const long long bottom = top - spec.height + 1;
  // r and t lie one past the last column and row, so those are the values checked, all before the
  // narrowing casts below.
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

unsigned char* exact_row(PicturePart& part, size_t c, int scanline) {
  const size_t size = sample_bytes(part.spec.channelformat(static_cast<int>(c)));
  return part.exact[c].data() +
         static_cast<size_t>(scanline - part.spec.y) * static_cast<size_t>(part.spec.width) * size;
}

std::string PictureReader::part_name(int index) const {
  return path_ + (parts_.size() > 1 ? " (part " + std::to_string(index + 1) + ")" : "");
}

PicturePart PictureReader::read_part(int index) {
  PicturePart part = start_part(index);
  // With no callback there is nobody to report progress to or to stop the reading.
  read_rows(index, part, planes_of(part), nullptr);
  return part;
}

PicturePart PictureReader::start_part(int index) {
  PicturePart part;
  part.spec = parts_[static_cast<size_t>(index)];
  const PictureSpec& spec = part.spec;
  const std::string where = part_name(index);
  check_memory(where, spec);

  part.where = where;
  // Channels 1, 2, .. in file order until bind_channels() numbers them in the registry.
  DD::Image::ChannelSet set;
  std::set<std::string> names;
  for (const std::string& name : spec.channelnames) {
    if (!names.insert(name).second) {
      throw RunError("cannot read " + where + ": channel '" + name + "' twice");
    }
    // Numbers follow the order of channelnames, starting at 1, so channels[c] belongs to file
    // channel c.
    const auto z = static_cast<Channel>(part.channels.size() + 1);
    set += z;
    part.channels.push_back(z);
  }
  part.image.reset(new PlanarImage(host_info(spec, where, set)));
  // Every channel gets an entry, empty or not, so that exact is indexed by file channel like
  // channels.
  part.exact.resize(static_cast<size_t>(spec.nchannels));
  // Multiplied as size_t: 100000 x 50000 pixels would overflow an int.
  const size_t pixels = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
  for (int c = 0; c < spec.nchannels; ++c) {
    const SampleType type = spec.channelformat(c);
    if (wider_than_float(type))
      part.exact[static_cast<size_t>(c)] = LazyBytes(pixels * sample_bytes(type));
  }
  return part;
}

std::shared_ptr<PicturePart> read_first_part(const std::string& path) {
  // The reader is a temporary that goes at the end of this statement; the part owns its planes and
  // outlives it.
  return std::make_shared<PicturePart>(open_picture(path)->read_part(0));
}

}  // namespace iophost
