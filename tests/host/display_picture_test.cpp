// SPDX-License-Identifier: Apache-2.0
// Pictures made for the viewer's screen: means over the pixels shown, the channels chosen, the
// look from the file's colours to the screen's; and the token that guards the viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picture/oiio_description.h"
#include "view/display_picture.h"
#include "view/view_errors.h"
#include "view/view_server.h"

namespace iophost {
namespace {

// A 4x2 picture of R, G, B, A whose every sample is given by `sample(channel, x, row_from_top)`.
template <class Sample>
PicturePart picture_of(Sample sample) {
  PicturePart part;
  part.spec = picture_spec(OIIO::ImageSpec(4, 2, 4, OIIO::TypeFloat));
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

// sRGB's encoding of a linear sample, clamped to 0..1, as 8 bits.
int srgb_byte(float linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  return static_cast<int>(
      std::lround(255 * (linear <= 0.0031308f ? 12.92f * linear
                                              : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f)));
}

DisplayLook raw() {
  DisplayLook look;
  look.display = "sRGB";
  look.view = "Raw";
  return look;
}

TEST(DisplayPicture, AShownPixelIsTheMeanOfWhatItCovers) {
  // Red counts the columns, green the rows from the top, blue is 1 in one pixel only.
  const PicturePart part = picture_of([](int c, int x, int top) {
    return c == 0   ? 0.25f * static_cast<float>(x)
           : c == 1 ? static_cast<float>(top)
           : c == 2 ? (x == 3 && top == 1 ? 1.f : 0.f)
                    : 0.5f;
  });
  RenderPool pool(2);
  const DisplayColour colour;
  const auto shown = [&](double scale, const char* channel) {
    return display_picture(part, *part.image, DisplayChoice{scale, channel, raw()}, pool, colour);
  };
  const auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
  const DisplayPicture whole = shown(1, "");
  ASSERT_EQ(whole.width, 4);
  ASSERT_EQ(whole.height, 2);
  EXPECT_EQ(whole.rgb[3 * 1 + 0], byte(0.25));  // top row, second column: red
  EXPECT_EQ(whole.rgb[3 * 4 + 1], 255);         // bottom row: green
  EXPECT_EQ(whole.rgb[3 * 7 + 2], 255);         // bottom right: blue

  const DisplayPicture half = shown(0.5, "");
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.rgb[0], byte(0.125));  // mean of columns 0 and 1
  EXPECT_EQ(half.rgb[3], byte(0.625));  // of columns 2 and 3
  EXPECT_EQ(half.rgb[1], byte(0.5));    // of the two rows
  EXPECT_EQ(half.rgb[5], byte(0.25));   // one of four pixels

  // Three shown columns over four: each covers a column and a third, weighed so.
  const DisplayPicture three = shown(0.75, "");
  ASSERT_EQ(three.width, 3);
  EXPECT_EQ(three.rgb[0], byte(0.25 * (0.75 * 0 + 0.25 * 1)));
  EXPECT_EQ(three.rgb[3], byte(0.25 * (0.5 * 1 + 0.5 * 2)));
  EXPECT_EQ(three.rgb[6], byte(0.25 * (0.25 * 2 + 0.75 * 3)));

  for (unsigned char b : shown(1, "a").rgb) EXPECT_EQ(b, byte(0.5));
  EXPECT_THROW(shown(1, "Z"), ViewRequestError);
  const DisplayPicture tiny = shown(0.01, "");
  EXPECT_EQ(tiny.width * tiny.height, 1);  // never no picture at all
}

TEST(DisplayPicture, ALinePatternFinerThanTheScreenAveragesEvenly) {
  // Rows on and off, one each, shown at 57 %: every shown row is near half, none a band.
  PicturePart part;
  part.spec = picture_spec(OIIO::ImageSpec(2, 200, 1, OIIO::TypeFloat));
  DD::Image::IopInfo info;
  info.r = info.format_width = 2;
  info.t = info.format_height = 200;
  info.channels = DD::Image::ChannelSet(DD::Image::Mask_RGB);
  part.image.reset(new PlanarImage(info));
  part.channels = {DD::Image::Chan_Red};
  for (int y = 0; y < 200; ++y) {
    float* row = part.image->row(DD::Image::Chan_Red, y);
    row[0] = row[1] = static_cast<float>(y % 2);
  }
  RenderPool pool(1);
  const DisplayPicture shown =
      display_picture(part, *part.image, DisplayChoice{0.57, "", raw()}, pool, DisplayColour());
  for (int j = 1; j + 1 < shown.height; ++j) {
    const size_t first = static_cast<size_t>(j * shown.width) * 3;
    EXPECT_NEAR(shown.rgb[first], 128, 128 * 0.57 / 2 + 1) << "row " << j;
  }
}

TEST(DisplayPicture, TheLookTakesTheFilesColoursToTheScreen) {
  const PicturePart part =
      picture_of([](int, int x, int) { return 0.09f * static_cast<float>(x + 1); });
  RenderPool pool(1);
  const DisplayColour colour;
  const auto first = [&](const PicturePart& shown, DisplayLook look) {
    look = colour.resolved(look);
    return display_picture(shown, *shown.image, DisplayChoice{1, "", look}, pool, colour).rgb;
  };
  const std::vector<unsigned char> standard = first(part, DisplayLook{});
  for (size_t x = 0; x < 4; ++x)
    EXPECT_NEAR(standard[3 * x], srgb_byte(0.09f * static_cast<float>(x + 1)), 1) << x;
  DisplayLook brighter;
  brighter.exposure = 1;  // a stop: twice the light
  const std::vector<unsigned char> doubled = first(part, brighter);
  for (size_t x = 0; x < 4; ++x)
    EXPECT_NEAR(doubled[3 * x], srgb_byte(0.18f * static_cast<float>(x + 1)), 1) << x;
  DisplayLook darker;
  darker.exposure = -3;  // what is over 1 comes back within the screen
  EXPECT_NEAR(first(picture_of([](int, int, int) { return 4.f; }), darker)[0], srgb_byte(0.5f), 1);
  DisplayLook lifted = raw();
  lifted.gamma = 2;
  EXPECT_NEAR(first(part, lifted)[0], 255 * std::sqrt(0.09), 1);
  // A file that holds sRGB's codes is shown as its codes.
  PicturePart coded = picture_of([](int, int x, int) { return 0.2f * static_cast<float>(x); });
  coded.spec.colour_space = "sRGB";
  const std::vector<unsigned char> codes = first(coded, DisplayLook{});
  for (size_t x = 0; x < 4; ++x)
    EXPECT_NEAR(codes[3 * x], 255 * 0.2 * static_cast<double>(x), 1) << x;
}

TEST(DisplayPicture, ALookTheConfigurationCannotShowIsRefused) {
  const DisplayColour colour;
  const nlohmann::ordered_json choices = colour.choices();
  EXPECT_EQ(choices["displays"][0]["name"], "sRGB");
  EXPECT_EQ(choices["display"], "sRGB");
  EXPECT_EQ(choices["view"], "Standard");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const DisplayLook& bad : {DisplayLook{"Cinema", "", 0, 1}, DisplayLook{"sRGB", "Film", 0, 1},
                                 DisplayLook{"", "", nan, 1}, DisplayLook{"", "", 0, 0},
                                 DisplayLook{"", "", 0, -2}, DisplayLook{"", "", 100, 1}}) {
    EXPECT_THROW(colour.resolved(bad), ViewRequestError) << bad.display << " " << bad.view;
  }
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
