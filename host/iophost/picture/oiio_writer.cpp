// SPDX-License-Identifier: Apache-2.0
#include "picture/oiio_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "picture/codec_threads.h"
#include "picture/exr_header.h"
#include "picture/oiio_description.h"
#include "picture/written_edges.h"
#include "process/console.h"
#include "process/library_messages.h"

namespace iophost {

void OiioWriter::QuietDelete::operator()(OIIO::ImageOutput* out) const {
  StderrCapture quiet;  // a writer given up on, or never opened, says so; iophost has said why
  delete out;
}

bool writes_losslessly(const std::string& format, const OIIO::ImageSpec& spec) {
  if (format == "openexr") return exr_writes_losslessly(picture_spec(spec));
  const std::string compression = spec.get_string_attribute("compression");
  const std::string method = compression.substr(0, compression.find(':'));
  if (format == "tiff") return method != "jpeg";
  if (format == "png" || format == "targa") {
    // These store alpha unassociated: an associated one is divided out as they write.
    return spec.alpha_channel < 0 || spec.get_int_attribute("oiio:UnassociatedAlpha") != 0;
  }
  for (const char* lossless : {"iff", "sgi", "bmp", "dpx", "pnm"}) {
    if (format == lossless) return true;
  }
  return false;
}

std::string read_back_differences(const WrittenEdges& edges, OIIO::ImageInput& in, int part) {
  // A format that cannot store the data window's origin reads back from 0,0: the same pixels,
  // moved.
  const OIIO::ImageSpec& file = in.spec();
  const PictureSpec& given = edges.spec();
  const int dx = file.x - given.x, dy = file.y - given.y;
  return edges.differences([&](int x0, int x1, int y0, int y1, unsigned char* into,
                               std::string& error) {
    const bool read = given.tile_width > 0
                          ? in.read_tiles(part, 0, x0 + dx, x1 + dx, y0 + dy, y1 + dy, given.z,
                                          given.z + 1, 0, given.nchannels, OIIO::TypeUnknown, into)
                          : in.read_scanlines(part, 0, y0 + dy, y1 + dy, given.z, 0,
                                              given.nchannels, OIIO::TypeUnknown, into);
    if (!read) error = in.geterror();
    return read;
  });
}

namespace {

OiioWriter::Output output_for(const std::string& path) {
  StderrCapture quiet;
  OiioWriter::Output out(OIIO::ImageOutput::create(path).release());
  OIIO::geterror();  // clear what the failed look-ups left
  if (!out) throw file_error("cannot write", path, "no image format is known for its extension");
  return out;
}

std::string channel_list(const OIIO::ImageSpec& spec, int from) {
  std::string names;
  for (int c = from; c < spec.nchannels; ++c) {
    names += (names.empty() ? "" : ", ") + std::string(spec.channel_name(c));
  }
  return names;
}

void check_layouts(const std::string& path, const OIIO::ImageOutput& out,
                   const std::vector<OIIO::ImageSpec>& parts) {
  const std::string format = out.format_name();
  if (parts.size() > 1 && !out.supports("multiimage")) {
    throw RunError("cannot write " + path + ": a " + format +
                   " file holds one picture and IN has " + std::to_string(parts.size()) +
                   " parts; write to a format that holds several, "
                   "such as EXR or TIFF");
  }
  for (const OIIO::ImageSpec& spec : parts) {
    // The DPX writer aborts the process on any other channel count.
    if (format == "dpx" && spec.nchannels != 1 && spec.nchannels != 3 && spec.nchannels != 4) {
      throw RunError("cannot write " + path + ": DPX holds 1, 3 or 4 channels, and IN has " +
                     std::to_string(spec.nchannels) + " (" + channel_list(spec, 0) + ")");
    }
    // TIFF's position tags hold no negative offset: its writer makes a file whose rows cannot
    // be read.
    if (format == "tiff" && (spec.x < 0 || spec.y < 0)) {
      throw RunError("cannot write " + path + ": a TIFF cannot hold a data window that starts at " +
                     std::to_string(spec.x) + "," + std::to_string(spec.y) +
                     ", left of or above the picture's origin; write to EXR, which holds overscan");
    }
  }
}

// Through a proxy the library's TIFF writer loses every page after the first, and breaks the
// file's directory when it writes an Exif directory: for Exif tags, or an sRGB colour space.
// (It tries an empty one for every file, and failing that loses nothing.)
bool tiff_breaks_through_a_proxy(const std::vector<OIIO::ImageSpec>& parts) {
  if (parts.size() > 1) return true;
  for (const OIIO::ParamValue& p : parts[0].extra_attribs) {
    const std::string name = p.name().c_str();
    if (name.rfind("Exif:", 0) == 0 || name == "ExposureTime" || name == "FNumber") return true;
  }
  return OIIO::Strutil::iequals(parts[0].get_string_attribute("oiio:ColorSpace"), "sRGB");
}

// A JPEG keeps its Exif data in one marker of at most 64 KiB, and the library's JPEG writer
// ends the process when it is larger: Software and history get 16 KiB each there.
const size_t kJpegTextBytes = 16 << 10;

// The first `bytes` of `text` (whole UTF-8 characters), marked as cut.
std::string first_bytes(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes - 4;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + " ...";
}

// The last `bytes` of a history of lines, from the start of a line.
std::string last_lines(const std::string& history, size_t bytes) {
  if (history.size() <= bytes) return history;
  const size_t start = history.find('\n', history.size() - bytes);
  return start == std::string::npos ? first_bytes(history.substr(history.rfind('\n') + 1), bytes)
                                    : history.substr(start + 1);
}

OIIO::ImageSpec output_spec(const OIIO::ImageSpec& read, const OIIO::ImageOutput& out,
                            const std::string& command_line) {
  OIIO::ImageSpec spec = read;
  if (!out.supports("tiles")) spec.tile_width = spec.tile_height = spec.tile_depth = 0;
  if (!out.supports("channelformats")) spec.channelformats.clear();
  const std::string format = out.format_name();
  // The EXR reader gives DWA's level apart from the method, and the writer takes it only as
  // "dwab:LEVEL", a whole number.
  const std::string compression = spec.get_string_attribute("compression");
  const float dwa_level = spec.get_float_attribute("openexr:dwaCompressionLevel", 0.0f);
  if ((compression == "dwaa" || compression == "dwab") && dwa_level > 0) {
    spec.attribute("compression",
                   compression + ":" + std::to_string(std::lround(std::min(dwa_level, 1e6f))));
  }
  const bool jpeg = format == "jpeg";
  const std::string software = software_of(command_line);
  spec.attribute("Software", jpeg ? first_bytes(software, kJpegTextBytes) : software);
  const std::string history = read.get_string_attribute("Exif:ImageHistory");
  if (jpeg) {
    spec.attribute("Exif:ImageHistory", last_lines(history + (history.empty() ? "" : "\n") +
                                                       first_bytes(command_line, kJpegTextBytes),
                                                   kJpegTextBytes));
  } else if (format == "tiff") {
    // The library's TIFF writer cannot write this tag, and loses the whole Exif directory
    // (the colour space with it) when given it; Software names the command line.
    spec.erase_attribute("Exif:ImageHistory");
  } else {
    spec.attribute("Exif:ImageHistory",
                   history.empty() ? command_line : history + "\n" + command_line);
  }
  return spec;
}

// Scan lines first .. first + rows - 1 from the part into `stored`, laid out as `out` stores
// them.
void from_planes(const PicturePart& part, const OIIO::ImageSpec& out, int first, int rows,
                 unsigned char* stored) {
  const PictureSpec& read = part.spec;
  const size_t pixel = out.pixel_bytes(true);
  const size_t width = static_cast<size_t>(read.width);
  const std::vector<size_t> offsets = channel_offsets(picture_spec(out));
  const PlanarImage& samples = part.output ? *part.output : *part.image;
  for_each_row(rows, [&](int j) {
    thread_local std::vector<float> floats;
    floats.resize(width);
    const int y = static_cast<int>(host_row(read, first + j));
    unsigned char* line = stored + static_cast<size_t>(j) * width * pixel;
    for (int c = 0; c < out.nchannels; ++c) {
      const size_t ch = static_cast<size_t>(c);
      const float* plane = samples.row(part.channels[ch], y) + samples.info().x;
      const void* from = plane;
      OIIO::TypeDesc from_type = OIIO::TypeFloat;
      if (!part.exact[ch].empty()) {
        const OIIO::TypeDesc stored_type = type_desc(read.channelformat(c));
        const unsigned char* kept =
            part.exact[ch].data() +
            static_cast<size_t>(first + j - read.y) * width * stored_type.size();
        OIIO::convert_pixel_values(stored_type, kept, OIIO::TypeFloat, floats.data(),
                                   static_cast<int>(width));
        // The row still holds what was read: the node passed it through.
        if (std::memcmp(floats.data(), plane, width * sizeof(float)) == 0) {
          from = kept;
          from_type = stored_type;
        }
      }
      samples_to_channel(from, from_type, width, out.channelformat(c), line, pixel, offsets[ch]);
    }
  });
}

// What the picture's attributes say of it that the file read back lacks. Not counted: how a
// format stored it (its own "tiff:", "png:", … attributes, the image library's "oiio:" ones,
// the compression and the planes), what only OpenEXR means (its screen window), iophost's own
// record of the render (Software, the history), what every
// reader assumes when it is missing (an orientation or pixel aspect ratio of 1), and the
// version tags of an Exif block.
std::vector<std::string> attributes_not_kept(const OIIO::ImageSpec& given,
                                             const OIIO::ImageSpec& read) {
  static const std::string formats =
      "," + std::string(OIIO::get_string_attribute("format_list")) + ",oiio,";
  // Software and the history are iophost's own record of the render, not IN's.
  static const std::set<std::string> encoding = {
      "compression",      "planarconfig",         "screenWindowCenter", "screenWindowWidth",
      "Exif:ExifVersion", "Exif:FlashPixVersion", "Software",           "Exif:ImageHistory"};
  std::vector<std::string> lost;
  for (const OIIO::ParamValue& p : given.extra_attribs) {
    const std::string name = p.name().c_str();
    const size_t colon = name.find(':');
    const bool a_formats = colon != std::string::npos &&
                           formats.find("," + name.substr(0, colon) + ",") != std::string::npos;
    const bool assumed = (name == "Orientation" || name == "PixelAspectRatio") &&
                         std::atof(p.get_string().c_str()) == 1;
    if (a_formats || assumed || encoding.count(name) || read.find_attribute(name)) continue;
    lost.push_back(name);
  }
  return lost;
}

// The parts of a written file as they read back, every pixel decoded when `pixels` is set, and
// the edges of each part that has them compared with what the writer was given.
std::vector<OIIO::ImageSpec> read_back(const std::string& file, const std::string& format,
                                       const std::string& path, bool pixels,
                                       const std::vector<std::optional<WrittenEdges>>& edges) {
  StderrCapture capture;
  auto unreadable = [&](const std::string& why) {
    return file_error("cannot write", path,
                      "the " + format + " writer made a file that does not read back: " + why +
                          "\n" + capture.text());
  };
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  OIIO::ImageSpec header;
  auto in = OIIO::ImageInput::create(format);  // by format: the file's name has no extension
  if (!in || !in->open(file, header, config)) {
    throw unreadable(in ? in->geterror() : OIIO::geterror());
  }
  std::vector<OIIO::ImageSpec> parts;
  for (int part = 0; in->seek_subimage(part, 0); ++part) {
    parts.push_back(in->spec());
    const OIIO::ImageSpec& spec = parts.back();
    if (pixels) {
      for_each_chunk(picture_spec(spec), [&](int y, int rows, unsigned char* stored) {
        if (!read_stored_rows(*in, part, spec, y, rows, stored)) throw unreadable(in->geterror());
      });
    }
    const size_t index = static_cast<size_t>(part);
    if (index < edges.size() && edges[index]) {
      const std::string differences = read_back_differences(*edges[index], *in, part);
      if (!differences.empty()) {
        throw RunError("cannot write " + path + ": the " + format +
                       " writer stored other samples than it was given (first at " + differences +
                       "); nothing was replaced");
      }
    }
  }
  in->geterror();
  return parts;
}

}  // namespace

std::string oiio_output_format(const std::string& path) {
  return output_for(path)->format_name();
}

void oiio_check_output_layout(const std::string& path, const std::vector<PictureSpec>& parts) {
  std::vector<OIIO::ImageSpec> specs;
  for (const PictureSpec& part : parts) specs.push_back(image_spec(part));
  check_layouts(path, *output_for(path), specs);
}

OiioWriter::OiioWriter(const std::string& path, const std::vector<PictureSpec>& parts,
                       const std::string& command_line, const std::string& in_path)
    : PictureWriter(path),
      in_path_(in_path),
      out_(output_for(path)),
      out_format_(out_->format_name()) {
  std::vector<OIIO::ImageSpec> read;
  for (const PictureSpec& part : parts) read.push_back(image_spec(part));
  check_layouts(path, *out_, read);
  for (const OIIO::ImageSpec& spec : read) {
    specs_.push_back(output_spec(spec, *out_, command_line));
  }
  edges_.resize(specs_.size());
  file_ = std::make_unique<ReplacementFile>(path);
  const bool proxied =
      out_->supports("ioproxy") && !(out_format_ == "tiff" && tiff_breaks_through_a_proxy(specs_));
  if (proxied) proxy_ = std::make_unique<WriteProxy>(file_->fd(), file_->temporary_path());
  CaptureThenWarn capture(path_);
  if (proxied && !out_->set_ioproxy(proxy_.get())) throw failed(capture.text());
}

void OiioWriter::open() {
  if (opened_) return;
  CaptureThenWarn capture(path_);
  if (!out_->open(written_file(), static_cast<int>(specs_.size()), specs_.data())) {
    throw failed(capture.text());
  }
  opened_ = true;
}

OiioWriter::~OiioWriter() = default;

bool OiioWriter::write_failed() const {
  return proxy_ && proxy_->failure() != 0;
}

RunError OiioWriter::failed(const std::string& captured) const {
  if (write_failed()) {
    return RunError("cannot write " + path_ + ": " + std::strerror(proxy_->failure()));
  }
  const std::string said = out_->geterror() + "\n" + captured;
  return file_error("cannot write", path_, one_line(said).empty() ? "the writer failed" : said);
}

bool OiioWriter::write_part(int index, const PicturePart& part,
                            const std::function<bool(int)>& ready) {
  open();
  CaptureThenWarn capture(path_);
  if (index > 0 && !out_->open(written_file(), specs_[static_cast<size_t>(index)],
                               OIIO::ImageOutput::AppendSubimage)) {
    throw failed(capture.text());
  }
  const OIIO::ImageSpec& out = out_->spec();
  warn_of_narrower_types(image_spec(part.spec), out);
  // The GIF writer cannot convert from samples of no named type: it aborts the process.
  const bool names_type = out.tile_width > 0 || out_format_ == "gif";
  const OIIO::TypeDesc type = names_type ? stored_type(out) : OIIO::TypeUnknown;
  std::optional<WrittenEdges>& edges = edges_[static_cast<size_t>(index)];
  if (writes_losslessly(out_format_, out)) edges.emplace(picture_spec(out));
  if (out_format_ == "gif" && index == 0) {
    palette_.emplace(WrittenEdges::whole(picture_spec(out)));
  }
  bool stopped = false;
  for_each_chunk(picture_spec(out), [&](int y, int rows, unsigned char* stored) {
    if (stopped || (ready && !ready(y + rows))) {
      stopped = true;
      return;
    }
    from_planes(part, out, y, rows, stored);
    if (edges) edges->keep(y, rows, stored);
    if (palette_ && index == 0) palette_->keep(y, rows, stored);
    const bool ok = out.tile_width > 0 ? out_->write_tiles(out.x, out.x + out.width, y, y + rows,
                                                           out.z, out.z + 1, type, stored)
                                       : out_->write_scanlines(y, y + rows, out.z, type, stored);
    if (!ok || write_failed()) throw failed(capture.text());
  });
  return !stopped;
}

void OiioWriter::warn_of_narrower_types(const OIIO::ImageSpec& read, const OIIO::ImageSpec& out) {
  std::string changes;
  for (int c = 0; c < read.nchannels && c < out.nchannels; ++c) {
    const OIIO::TypeDesc from = read.channelformat(c), to = out.channelformat(c);
    // Held: the same type, or a wider one of the same kind, or a float wider than an integer's
    // bits (half holds 11, float 24).
    const bool held = from == to ||
                      (from.is_floating_point() == to.is_floating_point() &&
                       to.size() >= from.size() && (from.is_signed() <= to.is_signed())) ||
                      (!from.is_floating_point() && to.is_floating_point() &&
                       from.size() * 8 <= (to.size() == 2   ? 11u
                                           : to.size() == 4 ? 24u
                                                            : 53u));
    if (held) continue;
    const std::string change =
        std::string(from.c_str()) + " as " + to.c_str() +
        (from.is_floating_point() && !to.is_floating_point() ? ", clipped to 0 to 1" : "");
    if (changes.find(change) == std::string::npos) {
      changes += (changes.empty() ? "" : "; ") + change;
    }
  }
  if (!changes.empty()) {
    warn("a " + out_format_ + " file cannot hold the samples as IN stores them: " + changes);
  }
}

void OiioWriter::finish() {
  if (!out_) return;
  open();
  {
    CaptureThenWarn capture(path_);
    if (!out_->close() || write_failed()) throw failed(capture.text());
    out_->geterror();  // the TIFF writer fails on an empty Exif directory, which loses nothing
  }
  out_.reset();
  confirm_written();
  file_->flush();
}

void OiioWriter::confirm_written() {
  // What the proxy did not see is seen by reading the file back: every pixel when the writer
  // wrote on its own, else the headers, since some writers take fewer channels or parts than
  // they are given without a word.
  // A writer that seeks past bytes it failed to write leaves a hole, which reads as zeros.
  struct stat st;
  const off_t hole = lseek(file_->fd(), 0, SEEK_HOLE);
  if (fstat(file_->fd(), &st) != 0 || (hole >= 0 && hole < st.st_size)) {
    throw RunError("cannot write " + path_ + ": part of it was never written (is the disk full?)");
  }
  const std::vector<OIIO::ImageSpec> written =
      read_back(written_file(), out_format_, path_, !proxy_, edges_);
  if (written.size() < specs_.size()) {
    throw RunError("cannot write " + path_ + ": the " + out_format_ + " writer kept " +
                   std::to_string(written.size()) + " of the " + std::to_string(specs_.size()) +
                   " parts");
  }
  if (out_format_ == "openexr") {
    const std::vector<std::string> lost =
        exr_attributes_not_kept(exr_headers(in_path_), exr_headers(written_file()));
    std::string names;
    for (const std::string& name : lost) names += (names.empty() ? "" : ", ") + name;
    if (!names.empty()) {
      warn("the EXR writer did not keep these attributes of " + in_path_ + ": " + names);
    }
  }
  if (out_format_ != "openexr") {
    std::string names;
    for (size_t i = 0; i < specs_.size(); ++i) {
      for (const std::string& name : attributes_not_kept(specs_[i], written[i])) {
        if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
      }
    }
    if (!names.empty()) {
      warn("the " + out_format_ + " writer did not keep these attributes: " + names);
    }
  }
  if (palette_) {
    // The GIF writer maps samples to a palette of 256 colours, one of them transparent: what
    // it changed is named, as a format's limit, like samples of a narrower type.
    StderrCapture quiet;
    const std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create("gif");
    OIIO::ImageSpec header;
    const std::string changed =
        in && in->open(written_file(), header) ? read_back_differences(*palette_, *in, 0) : "";
    if (in) in->geterror();
    if (!changed.empty()) {
      warn(
          "a gif file cannot hold the samples as given (256 colours, one of them "
          "transparent): the first it changed is at " +
          changed);
    }
  }
  for (size_t i = 0; i < specs_.size(); ++i) {
    if (written[i].nchannels < specs_[i].nchannels) {
      warn("a " + out_format_ + " file holds " + std::to_string(written[i].nchannels) + " of the " +
           std::to_string(specs_[i].nchannels) +
           " channels; left out: " + channel_list(specs_[i], written[i].nchannels));
    }
  }
}

}  // namespace iophost
