// SPDX-License-Identifier: Apache-2.0
#include "view/display_picture.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include "view/display_colour.h"
#include "view/view_errors.h"

namespace iophost {

namespace {

// Scales a picture's data window down to the size shown, converts it to 8-bit display colours and
// encodes it as a PNG in memory. display_picture() picks three channels and works out the column
// and row weights and the colour transform once; the pool's workers then only read these. Each
// worker takes the next row from a shared counter, sums it in buffers of its own and writes that
// row alone of the result, so the rows need no lock.
std::string upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The file channel shown as each of red, green and blue.
std::vector<int> channels_shown(const PicturePart& part, const std::string& named) {
  const std::vector<std::string>& names = part.spec.channelnames;
  const size_t count = names.size();
  auto find = [&](const std::string& name) {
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
  // Names count before order: a file with channels A, B, G, R gives {3, 2, 1}. If one of the three
  // is missing, position decides.
  const int r = find("R"), g = find("G"), b = find("B");
  if (r >= 0 && g >= 0 && b >= 0) return {r, g, b};
  if (count >= 3) return {0, 1, 2};
  return {0, 0, 0};
}

}  // namespace

namespace {

// The source samples a shown pixel covers, each weighed by how much of it the pixel covers, so
// that a pattern finer than the screen averages out evenly at any scale.
struct Taps {
  std::vector<size_t> first;  // of each shown pixel, into `at` and `weight`; one more at the end
  std::vector<int> at;
  std::vector<double> weight;
};

// For 5 samples shown as 2 pixels the step is 2.5: pixel 0 takes samples 0, 1 and 2 with weights
// 0.4, 0.4 and 0.2, pixel 1 takes 2, 3 and 4 with 0.2, 0.4 and 0.4, and `first` is {0, 3, 6}.
// Dividing by the pixel's span makes its weights add up to 1, so a flat area keeps its value.
Taps taps(int source, int shown) {
  Taps made;
  const double step = static_cast<double>(source) / shown;
  for (int i = 0; i < shown; ++i) {
    made.first.push_back(made.at.size());
    const double from = i * step, to = std::min<double>(source, (i + 1) * step);
    for (int k = static_cast<int>(std::floor(from)); k < to && k < source; ++k) {
      const double covered = std::min<double>(k + 1, to) - std::max<double>(k, from);
      if (covered <= 0) continue;
      made.at.push_back(k);
      made.weight.push_back(covered / (to - from));
    }
  }
  made.first.push_back(made.at.size());
  return made;
}

}  // namespace

DisplayPicture display_picture(const PicturePart& part, const PlanarImage& image,
                               const DisplayChoice& choice, RenderPool& pool,
                               const DisplayColour& colour) {
  const std::vector<int> shown = channels_shown(part, choice.channel);
  const DD::Image::IopInfo& window = image.info();
  const int width = window.r - window.x, height = window.t - window.y;
  DisplayPicture picture;
  // At least one pixel each way, however small the scale: taps() divides by this size.
  picture.width = std::max(1, static_cast<int>(std::lround(width * choice.scale)));
  picture.height = std::max(1, static_cast<int>(std::lround(height * choice.scale)));
  const size_t shown_width = static_cast<size_t>(picture.width);
  const size_t samples = shown_width * static_cast<size_t>(picture.height) * 3;
  picture.rgb.assign(samples, 0);
  // An empty window comes back as a black picture, before taps() is given a source of no samples.
  if (width <= 0 || height <= 0) return picture;
  const Taps columns = taps(width, picture.width), rows = taps(height, picture.height);
  std::vector<DD::Image::Channel> planes;
  for (int file_channel : shown) planes.push_back(part.channels[static_cast<size_t>(file_channel)]);
  const DisplayTransform look = colour.transform(
      choice.look, part.spec.colour_space.empty() ? "Linear" : part.spec.colour_space);
  std::atomic<int> next_row(0);
  pool.run([&] {
    std::vector<double> sums(shown_width * 3);
    std::vector<float> shown_row(shown_width * 3);
    for (int j; (j = next_row.fetch_add(1)) < picture.height;) {
      std::fill(sums.begin(), sums.end(), 0.0);
      const size_t at = static_cast<size_t>(j);
      for (size_t r = rows.first[at]; r < rows.first[at + 1]; ++r) {
        // `t` is one past the top row, so the first shown row starts at t - 1.
        const int y = window.t - 1 - rows.at[r];  // shown rows go down, the image's up
        for (size_t c = 0; c < 3; ++c) {
          const float* row = image.row(planes[c], y);
          // A missing row adds nothing and the other weights are not raised to make up for it, so
          // its share counts as black.
          if (!row) continue;
          row += window.x;
          for (size_t i = 0; i < shown_width; ++i) {
            double sum = 0;
            for (size_t t = columns.first[i]; t < columns.first[i + 1]; ++t) {
              sum += row[columns.at[t]] * columns.weight[t];
            }
            sums[3 * i + c] += sum * rows.weight[r];
          }
        }
      }
      for (size_t k = 0; k < sums.size(); ++k) shown_row[k] = static_cast<float>(sums[k]);
      look.apply(shown_row.data(), picture.width);
      unsigned char* out = &picture.rgb[at * shown_width * 3];
      for (size_t k = 0; k < shown_row.size(); ++k) {
        const float v = shown_row[k];
        // Written as !(v > 0) so that NaN becomes 0 too, and never reaches lround. In between, 0.5
        // gives 127.5, rounded to 128.
        out[k] = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<unsigned char>(std::lround(v * 255));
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
  // Shown at once on this machine, never kept: stored, not compressed, nor filtered for it.
  spec.attribute("png:compressionLevel", 0);
  spec.attribute("png:filter", 8);  // PNG_FILTER_NONE
  // The attribute takes the address of the pointer, not the proxy's own. With it the output goes
  // to `bytes`, and "view.png" only names the format.
  OIIO::Filesystem::IOProxy* where = &proxy;
  spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &where);
  // The file has to be closed before `bytes` is read, since closing completes the PNG.
  if (!png->open("view.png", spec) ||
      !png->write_image(OIIO::TypeDesc::UINT8, picture.rgb.data()) || !png->close()) {
    throw RunError("cannot make a PNG: " + png->geterror());
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace iophost
