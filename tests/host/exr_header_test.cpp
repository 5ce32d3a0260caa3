// SPDX-License-Identifier: Apache-2.0
// An EXR file's headers as it stores them: every part's attributes, and nothing from a file
// that is no EXR or is cut short.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "picture/exr_header.h"

namespace iophost {
namespace {

// Name and type must both match exactly; the attribute's value is not looked at.
bool has(const std::vector<ExrAttribute>& part, const std::string& name, const std::string& type) {
  for (const ExrAttribute& a : part) {
    if (a.name == name && a.type == type) return true;
  }
  return false;
}

TEST(ExrHeader, ListsEveryPartsAttributesAndNothingOfOtherFiles) {
  std::string dir = (std::filesystem::temp_directory_path() / "exr-header-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(dir.data()));
  const std::string parts = dir + "/parts.exr";
  OIIO::ImageSpec specs[2] = {OIIO::ImageSpec(8, 4, 3, OIIO::TypeHalf),
                              OIIO::ImageSpec(4, 2, 1, OIIO::TypeFloat)};
  specs[0].attribute("name", "beauty");
  specs[1].attribute("name", "depth");
  specs[1].full_width = 8;  // parts share the display window
  specs[1].full_height = 4;
  specs[1].attribute("comments", "second");
  auto out = OIIO::ImageOutput::create(parts);
  // Sized for the larger part, 96 floats; the second part needs only 8 and is written from the
  // start of the same buffer.
  std::vector<float> pixels(8 * 4 * 3);
  // The first open declares both parts before any pixels are written, and AppendSubimage then
  // moves on to the second. The chain stops at the first step that fails.
  ASSERT_TRUE(out->open(parts, 2, specs) && out->write_image(OIIO::TypeFloat, pixels.data()) &&
              out->open(parts, specs[1], OIIO::ImageOutput::AppendSubimage) &&
              out->write_image(OIIO::TypeFloat, pixels.data()) && out->close())
      << out->geterror();

  const std::vector<std::vector<ExrAttribute>> headers = exr_headers(parts);
  // An assertion and not an expectation, because the lines below index both parts.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_TRUE(has(headers[0], "name", "string"));
  EXPECT_TRUE(has(headers[0], "channels", "chlist"));
  EXPECT_TRUE(has(headers[1], "comments", "string"));
  EXPECT_FALSE(has(headers[0], "comments", "string"));
  // What another file kept of them: the second part lost one attribute, and one changed type.
  std::vector<std::vector<ExrAttribute>> kept = headers;
  std::vector<ExrAttribute>& second = kept[1];
  for (size_t i = 0; i < second.size(); ++i) {
    if (second[i].name == "comments") second.erase(second.begin() + static_cast<long>(i));
  }
  for (ExrAttribute& a : kept[0]) {
    if (a.name == "name") a.type = "text";
  }
  // Parts are numbered from 1 in the report, so headers[0] is "part 1". A changed type is listed
  // with the old type and the new one, a lost attribute with its old type alone.
  EXPECT_EQ(
      exr_attributes_not_kept(headers, kept),
      std::vector<std::string>({"part 1 name (string, now text)", "part 2 comments (string)"}));
  EXPECT_TRUE(exr_attributes_not_kept(headers, headers).empty());

  std::ifstream in(parts, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Four bytes hold just the magic number, and twelve end four bytes past the version field,
  // inside the first attribute. The result is only bounded by the two real parts, since how many
  // headers survive depends on the cut.
  for (size_t cut : {size_t(4), size_t(12), size_t(40), bytes.size() / 2}) {
    // The temporary stream closes at the end of the statement, so the shortened file is complete
    // on disk before it is read, and each pass replaces the previous cut.
    std::ofstream(dir + "/cut.exr", std::ios::binary) << bytes.substr(0, cut);
    EXPECT_LE(exr_headers(dir + "/cut.exr").size(), 2u) << cut;  // and no crash under ASan
  }
  // The name ends in .exr but the content is text, so the extension alone must not be enough.
  std::ofstream(dir + "/notes.exr") << "not a picture\n";
  EXPECT_TRUE(exr_headers(dir + "/notes.exr").empty());
  // This file was never created: a path that cannot be opened must give an empty list, not an
  // exception.
  EXPECT_TRUE(exr_headers(dir + "/none.exr").empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace iophost
