// SPDX-License-Identifier: Apache-2.0
// One picture of a file (the only one, a part of a multi-part EXR, a page of a TIFF) in
// memory, as the host renders it, and what reading and writing it share.
#ifndef IOPHOST_PICTURE_PART_H
#define IOPHOST_PICTURE_PART_H

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_description.h"
#include "planar_image.h"
#include "process/errors.h"

namespace iophost {

/// Bytes that read as zeros until written, taken from the system only as they are written, as
/// a PlanarImage's planes are: a damaged header that claims a huge picture costs nothing until
/// its samples are decoded.
class LazyBytes {
 public:
  LazyBytes() = default;
  /// Throws std::bad_alloc when not even the address space can be had.
  explicit LazyBytes(size_t size);

  bool empty() const { return size_ == 0; }
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }

 private:
  struct Free {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<unsigned char, Free> bytes_;
  size_t size_ = 0;
};

struct PicturePart {
  PictureSpec spec;                          // as read: windows, channels, pixel types, tiles
  std::string where;                         // the file, and the part when it has several
  std::vector<DD::Image::Channel> channels;  // the SDK channel of each file channel
  std::unique_ptr<PlanarImage> image;        // what the node reads; then, whole, what it made
  /// What the node makes of a part read and rendered in bands at once, beside `image`; written
  /// in its place when not null.
  std::unique_ptr<PlanarImage> output;
  /// For a channel whose stored type a float cannot hold exactly, its stored values scan line
  /// by scan line, so that rows the node passes through are written back as they were read;
  /// empty for the other channels.
  std::vector<LazyBytes> exact;
};

/// Numbers the part's channels in the SDK's registry, afresh as if it were the first picture,
/// so that each part renders as it would alone. Read parts hold channels 1, 2, .. in file order
/// until then, so that frames can be read while another renders. Call it only while no node
/// is being validated or rendered. Throws RunError when the registry has no channel left.
/// With `afresh` false the registry is kept: a second input's channels join the first's.
void bind_channels(PicturePart& part, bool afresh = true);

/// What a part read for rendering holds: its planes of floats, the exact copies of channels
/// wider than float, and a chunk of stored scan lines.
double part_bytes(const PictureSpec& spec);

/// The host row of the file's scan line: host rows count up from the bottom of the display
/// window.
long long host_row(const PictureSpec& spec, long long scanline);

/// Scan lines that the file's codec compresses together: a row of tiles, a TIFF strip, an
/// OpenEXR compression's block; 1 where nothing says.
size_t block_rows(const PictureSpec& spec);

/// How many scan lines to read or write at a time: large enough for the codec to work on many
/// of a file's blocks in parallel, small beside the picture, whole blocks (rows of tiles,
/// TIFF strips, the scan lines an EXR compression packs together), and the picture cut into
/// chunks of about one size.
int chunk_rows(const PictureSpec& spec);

/// Where each of the part's channels, in file order, has its plane: the first sample of its
/// bottom row, the rows above following one another. Unchanged when the channels are bound.
std::vector<float*> planes_of(PicturePart& part);

/// Calls `chunk(y, rows, stored)` for the picture's scan lines from the top, chunk_rows(spec)
/// at a time, with one buffer that holds that many as spec stores them.
void for_each_chunk(const PictureSpec& spec,
                    const std::function<void(int y, int rows, unsigned char* stored)>& chunk);

/// Bytes of `rows` scan lines as spec stores them.
size_t stored_bytes(const PictureSpec& spec, int rows);

/// Where each channel's samples start within a pixel of spec's stored layout.
std::vector<size_t> channel_offsets(const PictureSpec& spec);

/// Refuses, naming the file (and its part when `part` > 0), what iophost does not read: deep,
/// MIP-mapped and volume pictures, which would lose samples or levels, pictures without pixels,
/// and more channels than a node can hold.
void check_part(const std::string& path, const PictureSpec& spec, bool mipmapped, int part);

/// Gives every channel a name and a type: a reader may name fewer channels than it has (FITS
/// names only the first) or give fewer channel types. Unnamed ones are "channelN" by their
/// place, as the image library names them; a missing type is the picture's own.
void complete_channel_layout(PictureSpec& spec);

/// "cannot read PATH: reason", the reason folded to one readable line.
RunError file_error(const std::string& what, const std::string& path, const std::string& reason);

}  // namespace iophost

#endif
