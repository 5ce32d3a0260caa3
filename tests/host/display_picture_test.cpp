// SPDX-License-Identifier: Apache-2.0
// Pictures made for the viewer's screen: sRGB bytes, means over the pixels shown, the channels
// chosen; and the token that guards the viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/display_picture.h"
#include "view/view_errors.h"
#include "view/view_server.h"

namespace iophost {
namespace {

// A 4x2 picture of R, G, B, A whose every sample is given by `sample(channel, x, row_from_top)`.
template <class Sample>
PicturePart picture_of(Sample sample) {
  PicturePart part;
  part.spec = OIIO::ImageSpec(4, 2, 4, OIIO::TypeFloat);
  part.where = "in.exr";
  DD::Image::IopInfo info;
  info.r = info.format_width = 4;
  info.t = info.format_height = 2;
  info.channels = DD::Image::ChannelSet(DD::Image::Mask_RGBA);
  part.image.reset(new PlanarImage(info));
  part.channels = {DD::Image::Chan_Red, DD::Image::Chan_Green, DD::Image::Chan_Blue,
                   DD::Image::Chan_Alpha};
  for (int c = 0; c < 4; ++c) {
    for (int top = 0; top < 2; ++top) {
      float* row = part.image->row(part.channels[static_cast<size_t>(c)], 1 - top);
      for (int x = 0; x < 4; ++x) row[x] = sample(c, x, top);
    }
  }
  return part;
}

TEST(DisplayPicture, EncodesLinearSamplesAsSrgbBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float linear;
    int byte;
  } cases[] = {{0, 0},      {-1, 0},      {nan, 0},    {1, 255},         {7, 255},    {inf, 255},
               {0.5f, 188}, {0.18f, 118}, {0.001f, 3}, {0.0031308f, 10}, {0.22f, 129}};
  for (const auto& c : cases) EXPECT_EQ(srgb_byte(c.linear), c.byte) << c.linear;
}

TEST(DisplayPicture, AShownPixelIsTheMeanOfThoseItCovers) {
  // Red counts the columns, green the rows from the top, blue is 1 in one pixel only.
  const PicturePart part = picture_of([](int c, int x, int top) {
    return c == 0   ? 0.25f * static_cast<float>(x)
           : c == 1 ? static_cast<float>(top)
           : c == 2 ? (x == 3 && top == 1 ? 1.f : 0.f)
                    : 0.5f;
  });
  RenderPool pool(2);
  const DisplayPicture whole = display_picture(part, *part.image, DisplayChoice{1, ""}, pool);
  ASSERT_EQ(whole.width, 4);
  ASSERT_EQ(whole.height, 2);
  EXPECT_EQ(whole.rgb[3 * 1 + 0], srgb_byte(0.25f));  // top row, second column: red
  EXPECT_EQ(whole.rgb[3 * 4 + 1], 255);               // bottom row: green
  EXPECT_EQ(whole.rgb[3 * 7 + 2], 255);               // bottom right: blue

  const DisplayPicture half = display_picture(part, *part.image, DisplayChoice{0.5, ""}, pool);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.rgb[0], srgb_byte(0.125f));  // mean of columns 0 and 1
  EXPECT_EQ(half.rgb[3], srgb_byte(0.625f));  // of columns 2 and 3
  EXPECT_EQ(half.rgb[1], srgb_byte(0.5f));    // of the two rows
  EXPECT_EQ(half.rgb[5], srgb_byte(0.25f));   // one of four pixels

  const DisplayPicture alpha = display_picture(part, *part.image, DisplayChoice{1, "a"}, pool);
  for (unsigned char byte : alpha.rgb) EXPECT_EQ(byte, srgb_byte(0.5f));
  EXPECT_THROW(display_picture(part, *part.image, DisplayChoice{1, "Z"}, pool), ViewRequestError);

  const DisplayPicture tiny = display_picture(part, *part.image, DisplayChoice{0.01, ""}, pool);
  EXPECT_EQ(tiny.width * tiny.height, 1);  // never no picture at all
}

TEST(DisplayPicture, IsWrittenAsPng) {
  DisplayPicture picture;
  picture.width = 3;
  picture.height = 2;
  picture.rgb.assign(18, 200);
  const std::string png = png_of(picture);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(ViewToken, MatchesOnlyItself) {
  const std::string token = random_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, random_token());
  EXPECT_TRUE(token_matches(token, token));
  for (const std::string& other :
       {std::string(), token.substr(0, 31), token + "0", std::string(32, '0'),
        token.substr(1) + "x", std::string(token[0] == '0' ? "1" : "0") + token.substr(1),
        token.substr(0, 31) + (token[31] == 'a' ? "b" : "a")}) {
    EXPECT_FALSE(token_matches(other, token)) << other;
  }
}

}  // namespace
}  // namespace iophost
