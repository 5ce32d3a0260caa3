// SPDX-License-Identifier: Apache-2.0
#include "view/display_picture.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include "view/view_errors.h"

namespace iophost {

namespace {

// Turns linear float planes into 8-bit RGB rows, and those into PNG bytes held in memory.
// display_picture settles which file channels feed red, green and blue, sizes the result, then has
// the pool's workers take shown rows from a shared counter. Each worker averages samples in sums
// of its own and writes the encoded means to the row it took, so no two write the same bytes.
// png_of is a separate step on the finished picture. Channel names are compared in upper case, so
// "r" is found as "R".
std::string upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The file channel shown as each of red, green and blue.
std::vector<int> channels_shown(const PicturePart& part, const std::string& named) {
  const std::vector<std::string>& names = part.spec.channelnames;
  const size_t count = names.size();
  auto find = [&](const std::string& name) {
    // The first match wins when names differ only in case.
    for (size_t i = 0; i < count; ++i) {
      if (upper(names[i]) == upper(name)) return static_cast<int>(i);
    }
    return -1;
  };
  if (!named.empty()) {
    const int i = find(named);
    if (i < 0) throw ViewRequestError("the picture has no channel " + named);
    return {i, i, i};
  }
  const int r = find("R"), g = find("G"), b = find("B");
  if (r >= 0 && g >= 0 && b >= 0) return {r, g, b};
  if (count >= 3) return {0, 1, 2};
  return {0, 0, 0};
}

}  // namespace

unsigned char srgb_byte(float linear) {
  // Negated because NaN fails every ordered comparison; it must not reach lround, whose result for
  // it is unspecified.
  if (!(linear > 0)) return 0;  // NaN too
  if (linear >= 1) return 255;
  const float encoded =
      linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(encoded * 255));
}

DisplayPicture display_picture(const PicturePart& part, const PlanarImage& image,
                               const DisplayChoice& choice, RenderPool& pool) {
  const std::vector<int> shown = channels_shown(part, choice.channel);
  const DD::Image::IopInfo& window = image.info();
  const int width = window.r - window.x, height = window.t - window.y;
  DisplayPicture picture;
  picture.width = std::max(1, static_cast<int>(std::lround(width * choice.scale)));
  picture.height = std::max(1, static_cast<int>(std::lround(height * choice.scale)));
  const size_t shown_width = static_cast<size_t>(picture.width);
  picture.rgb.assign(shown_width * static_cast<size_t>(picture.height) * 3, 0);
  // An empty data window ends here, as a black picture of at least one pixel.
  if (width <= 0 || height <= 0) return picture;
  // A shown pixel covers the source columns [column_start[i], column_start[i + 1]).
  std::vector<int> column_start(shown_width + 1);
  // The extra entry closes the last range. 10 columns shown as 4 start at 0, 2, 5 and 7 and end at
  // 10. The product is taken as long long, as it may not fit an int.
  for (size_t i = 0; i <= shown_width; ++i) {
    column_start[i] = static_cast<int>(static_cast<long long>(i) * width / picture.width);
  }
  std::vector<DD::Image::Channel> planes;
  for (int file_channel : shown) planes.push_back(part.channels[static_cast<size_t>(file_channel)]);
  std::atomic<int> next_row(0);
  pool.run([&] {
    std::vector<double> sums(shown_width * 3);
    for (int j; (j = next_row.fetch_add(1)) < picture.height;) {
      // Shown rows go down from the top; the image's rows up from the bottom.
      const int top = static_cast<int>(static_cast<long long>(j) * height / picture.height);
      const int bottom = static_cast<int>(static_cast<long long>(j + 1) * height / picture.height);
      std::fill(sums.begin(), sums.end(), 0.0);
      for (int k = top; k < std::max(bottom, top + 1); ++k) {
        // `t` lies one past the top row: with t = 100, k = 0 reads row 99.
        const int y = window.t - 1 - k;
        for (size_t c = 0; c < 3; ++c) {
          const float* row = image.row(planes[c], y);
          // A null row adds nothing but still counts in `rows` below, so it weighs in as zeros.
          if (!row) continue;
          for (size_t i = 0; i < shown_width; ++i) {
            double sum = 0;
            const int first = column_start[i], last = std::max(column_start[i + 1], first + 1);
            for (int x = first; x < last; ++x) sum += row[window.x + x];
            // Divided by the columns here and by the rows later, which together give the mean of
            // the whole block.
            sums[3 * i + c] += sum / (last - first);
          }
        }
      }
      const int rows = std::max(bottom, top + 1) - top;
      unsigned char* out = &picture.rgb[static_cast<size_t>(j) * shown_width * 3];
      for (size_t s = 0; s < sums.size(); ++s) {
        out[s] = srgb_byte(static_cast<float>(sums[s] / rows));
      }
    }
  });
  return picture;
}

std::string png_of(const DisplayPicture& picture) {
  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput proxy(bytes);
  std::unique_ptr<OIIO::ImageOutput> png = OIIO::ImageOutput::create("png");
  if (!png) throw RunError("cannot make a PNG: " + OIIO::geterror());
  OIIO::ImageSpec spec(picture.width, picture.height, 3, OIIO::TypeDesc::UINT8);
  spec.attribute("png:compressionLevel", 1);  // shown at once, never kept
  // The writer sends its output to this proxy, so "view.png" picks a name but makes no file; the
  // PNG lands in `bytes`.
  OIIO::Filesystem::IOProxy* where = &proxy;
  spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &where);
  // close() belongs to the test because the writer may finish the file there; `bytes` is read
  // after it.
  if (!png->open("view.png", spec) ||
      !png->write_image(OIIO::TypeDesc::UINT8, picture.rgb.data()) || !png->close()) {
    throw RunError("cannot make a PNG: " + png->geterror());
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace iophost
