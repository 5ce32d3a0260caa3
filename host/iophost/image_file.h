// Reading and writing pictures with OpenImageIO, as planar images in the host's geometry:
// columns from the left of the display window, rows from its bottom.
#ifndef IOPHOST_IMAGE_FILE_H
#define IOPHOST_IMAGE_FILE_H

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <vector>

#include "planar_image.h"

namespace iophost {

struct ImageFile {
  OIIO::ImageSpec spec;                      // as read: windows, channels, pixel types
  std::vector<DD::Image::Channel> channels;  // the SDK channel of each file channel
  std::unique_ptr<PlanarImage> image;
};

/// Reads the first subimage of a file. Throws RunError naming the file and what is wrong.
ImageFile read_image_file(const std::string& path);

/// Throws RunError when no image format is known for path's extension or its directory does not
/// exist, so that a render can be refused before any work.
void check_output_path(const std::string& path);

/// Writes the image with the windows, channels and pixel types it was read with, in the format of
/// path's extension. The file is written beside path under a temporary name and renamed into
/// place only when complete, so a failure leaves path as it was. Throws RunError naming the file.
void write_image_file(const std::string& path, const ImageFile& file);

}  // namespace iophost

#endif
