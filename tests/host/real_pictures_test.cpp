// SPDX-License-Identifier: Apache-2.0
// Pictures that Debian's packages ship, made by cameras and by tools other than the image
// library: each is rendered through a node that passes every row, into its own format. Its
// samples must come back as they were (a JPEG's through a TIFF, since JPEG itself re-encodes
// them), and each attribute that says something of the picture must be kept or named in the
// one warning. A file damaged by design is refused in one line, and nothing written. What is
// not installed is skipped; `make test` installs imagemagick-6-doc and python3-skimage.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "iophost_run.h"

namespace iophost_test {
namespace {

const char* const kPictureDirectories[] = {
    "/usr/share/doc/imagemagick-6-common/html/images",  // imagemagick-6-doc
    "/usr/lib/python3/dist-packages/skimage/data",      // python3-skimage
    "/usr/share/pixmaps",
};

std::vector<std::string> pictures_installed() {
  const std::set<std::string> extensions = {".png",  ".jpg", ".jpeg", ".gif", ".tif",
                                            ".tiff", ".exr", ".dpx",  ".bmp", ".tga"};
  std::vector<std::string> found;
  for (const char* dir : kPictureDirectories) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string extension = it->path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (it->is_regular_file(ec) && extensions.count(extension)) found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What an attribute says of the picture itself, not of how a file stored it.
bool describes_the_picture(const std::string& name) {
  for (const char* prefix : {"Exif:", "IPTC:", "XMP:", "photoshop:", "xmp", "GPS:"}) {
    if (name.rfind(prefix, 0) == 0) {
      return name != "Exif:ExifVersion" && name != "Exif:FlashPixVersion" &&
             name != "Exif:ImageHistory";
    }
  }
  return name == "Orientation" || name == "ImageDescription" || name == "Copyright" ||
         name == "Artist" || name == "ICCProfile" || name == "DocumentName";
}

// Files the packages ship damaged on purpose, to test readers with.
bool damaged_by_design(const std::string& path) {
  return std::filesystem::path(path).filename() == "truncated.jpg";
}

struct Rendered {
  std::string in, out, lossless;  // lossless: a TIFF of the same render, for a JPEG
  RunResult run, lossless_run;
};

TEST(RealPictures, PassThroughKeepsSamplesAndNamesWhatAWriterDrops) {
  const std::vector<std::string> pictures = pictures_installed();
  if (pictures.empty()) GTEST_SKIP() << "none of the packages with pictures is installed";
  ScratchDir dir;
  std::vector<Rendered> renders(pictures.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < pictures.size();) {
      Rendered& r = renders[i];
      r.in = pictures[i];
      const std::string name =
          std::to_string(i) + "-" + std::filesystem::path(r.in).filename().string();
      const std::vector<std::string> pass = {"--set",     "size=1", "--set",  "reverse=off",
                                             "--threads", "2",      "--quiet"};
      std::vector<std::string> args = {"render", "Slatfall", r.in, dir / name};
      args.insert(args.end(), pass.begin(), pass.end());
      r.out = dir / name;
      r.run = iophost(args);
      const std::string extension = std::filesystem::path(r.in).extension().string();
      if (extension == ".jpg" || extension == ".jpeg" || extension == ".JPG") {
        r.lossless = dir / (name + ".tif");
        args[3] = r.lossless;
        r.lossless_run = iophost(args);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  size_t damaged = 0;
  for (const Rendered& r : renders) {
    SCOPED_TRACE(r.in);
    if (damaged_by_design(r.in)) {
      ++damaged;
      EXPECT_EQ(r.run.status, 1) << r.run.err;
      EXPECT_EQ(r.run.err.rfind("iophost: error: cannot read " + r.in + ": ", 0), 0u) << r.run.err;
      EXPECT_EQ(std::count(r.run.err.begin(), r.run.err.end(), '\n'), 1) << r.run.err;
      EXPECT_FALSE(std::filesystem::exists(r.out));
      continue;
    }
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    // Samples: those of a lossless file, unless its writer said it could not hold them.
    const std::string& same = r.lossless.empty() ? r.out : r.lossless;
    const RunResult& made = r.lossless.empty() ? r.run : r.lossless_run;
    ASSERT_EQ(made.status, 0) << made.err;
    if (made.err.find("cannot hold the samples") == std::string::npos) {
      EXPECT_EQ(read_picture(same).pixels, read_picture(r.in).pixels) << made.err;
    }
    // Attributes: each kept or named.
    const OIIO::ImageSpec given = read_headers(r.in).front(), written = read_headers(r.out).front();
    const size_t listed = r.run.err.find("did not keep these attributes: ");
    const std::string named =
        listed == std::string::npos
            ? ""
            : r.run.err.substr(listed, r.run.err.find('\n', listed) - listed) + ",";
    for (const OIIO::ParamValue& p : given.extra_attribs) {
      const std::string name = p.name().string();
      if (!describes_the_picture(name) || written.find_attribute(name)) continue;
      // An orientation of 1 is what every reader takes where a file has none.
      if (name == "Orientation" && given.get_int_attribute(name) == 1) continue;
      EXPECT_NE(named.find(" " + name + ","), std::string::npos)
          << name << " lost without a word: " << r.run.err;
    }
  }
  std::printf("rendered %zu real pictures, %zu of them damaged by design\n", renders.size(),
              damaged);
}

}  // namespace
}  // namespace iophost_test
