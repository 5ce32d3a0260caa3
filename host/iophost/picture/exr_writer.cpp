// SPDX-License-Identifier: Apache-2.0
#include "picture/exr_writer.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledInputPart.h>
#include <OpenEXR/ImfTiledOutputPart.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "picture/codec_threads.h"
#include "picture/exr_header.h"
#include "picture/exr_reader.h"
#include "picture/exr_run.h"
#include "picture/half_samples.h"

namespace iophost {

/// Writes to the temporary file's descriptor, remembering the first failure, which it also
/// throws, so that the library stops there.
class ExrWriter::FileStream : public Imf::OStream {
 public:
  FileStream(int fd, const std::string& name) : Imf::OStream(name.c_str()), fd_(fd) {}

  void write(const char c[], int n) override {
    size_t done = 0;
    const size_t size = static_cast<size_t>(n);
    while (done < size) {
      const ssize_t wrote = ::pwrite(fd_, c + done, size - done, static_cast<off_t>(at_ + done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (failure_ == 0) failure_ = wrote < 0 ? errno : ENOSPC;
        throw std::runtime_error(std::strerror(failure_));
      }
      done += static_cast<size_t>(wrote);
    }
    at_ += size;
  }
  uint64_t tellp() override { return at_; }
  void seekp(uint64_t pos) override { at_ = pos; }

  /// The errno of the first write that failed, 0 when none did.
  int failure() const { return failure_; }

 private:
  int fd_;
  uint64_t at_ = 0;
  int failure_ = 0;
};

namespace {

// Scan lines first .. first + rows - 1 from the part into `stored`, laid out as the part stores
// them; a row of unsigned integers the node passed through is written as it was read.
void from_planes(const PicturePart& part, int first, int rows, unsigned char* stored) {
  const PictureSpec& spec = part.spec;
  const size_t pixel = spec.pixel_bytes();
  const size_t width = static_cast<size_t>(spec.width);
  const std::vector<size_t> offsets = channel_offsets(spec);
  const PlanarImage& samples = part.output ? *part.output : *part.image;
  for_each_row(rows, [&](int j) {
    const int y = static_cast<int>(host_row(spec, first + j));
    unsigned char* line = stored + static_cast<size_t>(j) * width * pixel;
    for (size_t c = 0; c < static_cast<size_t>(spec.nchannels); ++c) {
      const float* plane = samples.row(part.channels[c], y) + samples.info().x;
      unsigned char* to = line + offsets[c];
      switch (spec.channelformat(static_cast<int>(c))) {
        case SampleType::Half:
          floats_to_halves(plane, width, to, pixel);
          break;
        case SampleType::Float:
          for (size_t i = 0; i < width; ++i) std::memcpy(to + i * pixel, plane + i, 4);
          break;
        default: {
          const unsigned char* kept =
              part.exact[c].data() + static_cast<size_t>(first + j - spec.y) * width * 4;
          // The row still holds what was read, bit for bit: the node passed it through.
          bool passed_through = true;
          for (size_t i = 0; i < width && passed_through; ++i) {
            uint32_t value;
            std::memcpy(&value, kept + i * 4, 4);
            const float read = uint32_to_float(value);
            passed_through = std::memcmp(&read, plane + i, 4) == 0;
          }
          for (size_t i = 0; i < width; ++i) {
            const uint32_t value = float_to_uint32(plane[i]);
            const void* from = passed_through ? static_cast<const void*>(kept + i * 4) : &value;
            std::memcpy(to + i * pixel, from, 4);
          }
        }
      }
    }
  });
}

Imf::PixelType pixel_type(SampleType type) {
  return type == SampleType::Half ? Imf::HALF : type == SampleType::Float ? Imf::FLOAT : Imf::UINT;
}

// Slices over `stored`, columns x .. x + width - 1 of scan lines y .. y + rows - 1 laid out as
// the part stores them.
Imf::FrameBuffer frame_of(const PictureSpec& spec, int x, int y, int width, int rows,
                          unsigned char* stored) {
  const size_t pixel = spec.pixel_bytes();
  const std::vector<size_t> offsets = channel_offsets(spec);
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < spec.channelnames.size(); ++c) {
    frame.insert(
        spec.channelnames[c],
        Imf::Slice::Make(pixel_type(spec.channelformat(static_cast<int>(c))), stored + offsets[c],
                         Imath::V2i(x, y), width, rows, pixel, pixel * static_cast<size_t>(width)));
  }
  return frame;
}

}  // namespace

ExrWriter::ExrWriter(const std::string& path, const std::vector<PictureSpec>& parts,
                     const std::string& command_line, const std::string& in_path)
    : PictureWriter(path), in_path_(in_path), specs_(parts) {
  if (!exr_extension(path)) {
    throw file_error("cannot write", path, "no image format is known for its extension");
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char made[32] = "";
  if (localtime_r(&now, &local)) std::strftime(made, sizeof made, "%Y:%m:%d %H:%M:%S", &local);
  for (const PictureSpec& spec : parts) {
    const Imf::Header* read = exr_header_of(spec);
    if (!read) throw RunError("cannot write " + path + ": its parts were not read from an EXR");
    // Every attribute of the part but its type, which a file of one part says nothing of (the
    // reader gave it one); made afresh, since the library's erase() leaks what it erases.
    Imf::Header header;
    for (auto a = read->begin(); a != read->end(); ++a) {
      if (parts.size() > 1 || std::strcmp(a.name(), "type") != 0)
        header.insert(a.name(), a.attribute());
    }
    header.zipCompressionLevel() = read->zipCompressionLevel();
    header.dwaCompressionLevel() = read->dwaCompressionLevel();
    header.insert("Software", Imf::StringAttribute(software_of(command_line)));
    const auto* history = read->findTypedAttribute<Imf::StringAttribute>("Exif:ImageHistory");
    header.insert("Exif:ImageHistory",
                  Imf::StringAttribute(history && !history->value().empty()
                                           ? history->value() + "\n" + command_line
                                           : command_line));
    // As the image library has always written one: the time the file was made, unless it
    // says when its picture was.
    if (!read->findTypedAttribute<Imf::StringAttribute>("capDate")) {
      header.insert("capDate", Imf::StringAttribute(made));
    }
    // Written top down, as the chunks of a render come.
    header.lineOrder() = Imf::INCREASING_Y;
    const bool dwa = header.compression() == Imf::DWAA_COMPRESSION ||
                     header.compression() == Imf::DWAB_COMPRESSION;
    if (const auto* level = read->findTypedAttribute<Imf::FloatAttribute>("dwaCompressionLevel")) {
      header.dwaCompressionLevel() = level->value();
    } else if (dwa) {  // as the image library has always said it
      header.insert("dwaCompressionLevel", Imf::FloatAttribute(header.dwaCompressionLevel()));
    }
    headers_.push_back(header);
  }
  edges_.resize(specs_.size());
  file_ = std::make_unique<ReplacementFile>(path);
  stream_ = std::make_unique<FileStream>(file_->fd(), file_->temporary_path());
}

ExrWriter::~ExrWriter() {
  try {
    close();  // a file given up on: what it writes as it closes goes into the temporary
  } catch (...) {
  }
}

void ExrWriter::close() {
  parts_.reset();
  lines_.reset();
  tiles_.reset();
}

RunError ExrWriter::failed(const std::string& what) const {
  if (stream_->failure() != 0) {
    return RunError("cannot write " + path_ + ": " + std::strerror(stream_->failure()));
  }
  return file_error("cannot write", path_, what);
}

void ExrWriter::open() {
  if (parts_ || lines_ || tiles_ || closed_) return;
  try {
    if (headers_.size() > 1) {
      parts_ = std::make_unique<Imf::MultiPartOutputFile>(*stream_, headers_.data(),
                                                          static_cast<int>(headers_.size()));
    } else if (headers_[0].hasTileDescription()) {
      tiles_ = std::make_unique<Imf::TiledOutputFile>(*stream_, headers_[0]);
    } else {
      lines_ = std::make_unique<Imf::OutputFile>(*stream_, headers_[0]);
    }
  } catch (const std::exception& e) {
    throw failed(e.what());
  }
}

void ExrWriter::write_stored(int index, int y, int rows, unsigned char* stored) {
  const PictureSpec& spec = specs_[static_cast<size_t>(index)];
  const Imf::FrameBuffer frame = frame_of(spec, spec.x, y, spec.width, rows, stored);
  const int first = spec.tile_height > 0 ? (y - spec.y) / spec.tile_height : 0;
  const int last = spec.tile_height > 0 ? (y + rows - 1 - spec.y) / spec.tile_height : 0;
  if (tiles_) {
    tiles_->setFrameBuffer(frame);
    tiles_->writeTiles(0, tiles_->numXTiles(0) - 1, first, last);
  } else if (lines_) {
    lines_->setFrameBuffer(frame);
    lines_->writePixels(rows);
  } else if (spec.tile_width > 0) {
    Imf::TiledOutputPart part(*parts_, index);
    part.setFrameBuffer(frame);
    part.writeTiles(0, part.numXTiles(0) - 1, first, last);
  } else {
    Imf::OutputPart part(*parts_, index);
    part.setFrameBuffer(frame);
    part.writePixels(rows);
  }
}

bool ExrWriter::write_part(int index, const PicturePart& part,
                           const std::function<bool(int)>& ready) {
  open();
  const PictureSpec& spec = specs_[static_cast<size_t>(index)];
  std::optional<WrittenEdges>& edges = edges_[static_cast<size_t>(index)];
  if (exr_writes_losslessly(spec)) edges.emplace(spec);
  bool stopped = false;
  for_each_chunk(spec, [&](int y, int rows, unsigned char* stored) {
    if (stopped || (ready && !ready(y + rows))) {
      stopped = true;
      return;
    }
    from_planes(part, y, rows, stored);
    if (edges) edges->keep(y, rows, stored);
    try {
      write_stored(index, y, rows, stored);
    } catch (const std::exception& e) {
      throw failed(e.what());
    }
  });
  // The last part written: its line buffers, some 2 × threads of them, go now, not once the
  // frame's turn to be put in place comes.
  if (!stopped && index + 1 == static_cast<int>(specs_.size())) close_file();
  return !stopped;
}

void ExrWriter::close_file() {
  if (closed_) return;
  open();
  try {
    close();  // writes the chunks' offsets
  } catch (const std::exception& e) {
    throw failed(e.what());
  }
  closed_ = true;
}

void ExrWriter::finish() {
  if (finished_) return;
  close_file();
  if (stream_->failure() != 0) throw failed("");
  confirm_written();
  file_->flush();
  finished_ = true;
}

void ExrWriter::confirm_written() {
  // A write that failed unseen leaves a hole, which reads as zeros.
  struct stat st;
  const off_t hole = lseek(file_->fd(), 0, SEEK_HOLE);
  if (fstat(file_->fd(), &st) != 0 || (hole >= 0 && hole < st.st_size)) {
    throw RunError("cannot write " + path_ + ": part of it was never written (is the disk full?)");
  }
  const auto unreadable = [&](const std::string& why) {
    return file_error("cannot write", path_,
                      "the EXR writer made a file that does not read back: " + why);
  };
  try {
    // On the calling thread alone: a buffer of lines for each thread would be taken for the
    // few blocks it reads.
    Imf::MultiPartInputFile back(written_file().c_str(), 0);
    if (back.parts() != static_cast<int>(specs_.size())) {
      throw unreadable("it holds " + std::to_string(back.parts()) + " parts");
    }
    for (size_t index = 0; index < specs_.size(); ++index) {
      if (!edges_[index]) continue;
      const int part = static_cast<int>(index);
      const PictureSpec& spec = specs_[index];
      const std::string differences = edges_[index]->differences(
          [&](int x0, int x1, int y0, int y1, unsigned char* into, std::string&) {
            const Imf::FrameBuffer frame = frame_of(spec, x0, y0, x1 - x0, y1 - y0, into);
            if (spec.tile_width > 0) {
              Imf::TiledInputPart in(back, part);
              in.setFrameBuffer(frame);
              in.readTiles((x0 - spec.x) / spec.tile_width, (x1 - 1 - spec.x) / spec.tile_width,
                           (y0 - spec.y) / spec.tile_height, (y1 - 1 - spec.y) / spec.tile_height);
            } else {
              Imf::InputPart in(back, part);
              in.setFrameBuffer(frame);
              in.readPixels(y0, y1 - 1);
            }
            return true;
          });
      if (!differences.empty()) {
        throw RunError("cannot write " + path_ +
                       ": the EXR writer stored other samples than it was given (first at " +
                       differences + "); nothing was replaced");
      }
    }
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw unreadable(e.what());
  }
  std::string names;
  for (const std::string& name :
       exr_attributes_not_kept(exr_headers(in_path_), exr_headers(written_file()))) {
    names += (names.empty() ? "" : ", ") + name;
  }
  if (!names.empty())
    warn("the EXR writer did not keep these attributes of " + in_path_ + ": " + names);
}

}  // namespace iophost
