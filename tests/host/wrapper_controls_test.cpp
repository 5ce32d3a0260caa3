// SPDX-License-Identifier: Apache-2.0
// The controls every host's wrapper gives every node (channels, a mask, mix), through Slatfall
// as iophost loads it, against samples computed here from the wrapper's formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "expected_rows.h"

namespace iophost_test {
namespace {

// Renders pictures through Slatfall with iophost and compares each output sample with one computed
// here from the wrapper's formula. A test first writes the fixed input and mask as EXR files, runs
// the command line, then hands the picture it reads back to the checker along with a description
// of the controls that were set. The checker works out the operator's result, the mask's value and
// a weight for each sample. Input and mask values come from pure functions, so the files and the
// expectations cannot drift apart. The later tests also check a mask's warning, stored samples
// under explicit defaults, mask sequences and keyed mix.
const int kWidth = 16, kHeight = 12;
const std::vector<std::string> kChannels = {"R", "G", "B", "A", "diffuse.R", "diffuse.G", "Z"};
const float kColour[4] = {10, 20, 30, 40};

// Varied samples, with a NaN that carries a payload, and both infinities, on the first row.
std::vector<float> input_samples() {
  // Samples are interleaved: channel c of pixel x on scan line y is at (y * 16 + x) * 7 + c. The
  // checker indexes the same way.
  std::vector<float> s(static_cast<size_t>(kWidth * kHeight) * kChannels.size());
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i % 97) / 8.0f - 3.0f;
  // Copied as bits rather than assigned as a number, so that the payload 0x1234 reaches the file
  // and a copied sample can be compared bit for bit.
  uint32_t nan_bits = 0x7fc01234u;
  std::memcpy(&s[0], &nan_bits, 4);
  // Index 8 is G of the second pixel, and index 16 below is B of the third, so each special value
  // sits in a pixel and a channel of its own.
  s[kChannels.size() + 1] = std::numeric_limits<float>::infinity();
  s[2 * kChannels.size() + 2] = -std::numeric_limits<float>::infinity();
  return s;
}

// A mask smaller than IN and offset in it, with values outside 0 .. 1 to be clamped.
const int kMaskX = 3, kMaskY = 2, kMaskWidth = 9, kMaskHeight = 7;
float mask_value(int x, int scanline, int channel) {
  return static_cast<float>((x * 7 + scanline * 3 + channel) % 13) / 10.0f - 0.1f;
}

// The assertions here return from this helper only; a test that calls it goes on and fails later,
// at its render.
void write_pictures(const std::string& in, const std::string& mask) {
  OIIO::ImageSpec spec(kWidth, kHeight, static_cast<int>(kChannels.size()), OIIO::TypeFloat);
  spec.channelnames = kChannels;
  auto out = OIIO::ImageOutput::create(in);
  ASSERT_TRUE(out->open(in, spec) && out->write_image(OIIO::TypeFloat, input_samples().data()) &&
              out->close());
  OIIO::ImageSpec m(kMaskWidth, kMaskHeight, 2, OIIO::TypeFloat);
  m.x = kMaskX;
  m.y = kMaskY;
  // The constructor made the display window as small as the data window, 9x7. Setting it to IN's
  // 16x12 makes this a mask of IN's size whose data covers only a part of it.
  m.full_width = kWidth;
  m.full_height = kHeight;
  // The position in this list is what Controls::mask_channel counts: 0 is A, 1 is matte.a.
  m.channelnames = {"A", "matte.a"};
  std::vector<float> samples;
  for (int sy = kMaskY; sy < kMaskY + kMaskHeight; ++sy) {
    for (int x = kMaskX; x < kMaskX + kMaskWidth; ++x) {
      for (int c = 0; c < 2; ++c) samples.push_back(mask_value(x, sy, c));
    }
  }
  auto mask_out = OIIO::ImageOutput::create(mask);
  ASSERT_TRUE(mask_out->open(mask, m) && mask_out->write_image(OIIO::TypeFloat, samples.data()) &&
              mask_out->close());
}

// What one run is expected to have been told, in the checker's terms. The member order matters,
// since the tests fill it by position: {all, 1, 0} is every channel, mix 1, mask channel 0.
struct Controls {
  std::vector<bool> may_change;  // per channel of kChannels
  float mix = 1;
  int mask_channel = -1;  // of the mask's channels; -1: no mask
  bool invert = false;
};

// Picks the colour component by the last letter of the channel's name: diffuse.G gives 1, as G
// does. A name that ends in none of the four letters falls back to 0, so Z is expected to take the
// first component, 10.
unsigned colour_index(const std::string& name) {
  const char last = name.back();
  const std::string rgba = "RGBA";
  return rgba.find(last) != std::string::npos ? static_cast<unsigned>(rgba.find(last)) : 0;
}

// What the wrapper's formula makes of each sample, Slatfall's rows being size 3, reverse off.
void expect_controlled(const Picture& out, const Controls& c) {
  const std::vector<float> in = input_samples();
  const plain::Params p =
      with(kColour[0], kColour[1], kColour[2], kColour[3], 3, 0, 0, false, true);
  const std::vector<int32_t> table = plain::table(p.grow, p.size, 1 << 16);
  int wrong = 0;
  for (int sy = 0; sy < kHeight; ++sy) {
    const bool colour = plain::marked(p, table, kHeight - 1 - sy) != p.reverse;
    for (int x = 0; x < kWidth; ++x) {
      float m = 1;
      if (c.mask_channel >= 0) {
        const bool inside =
            x >= kMaskX && x < kMaskX + kMaskWidth && sy >= kMaskY && sy < kMaskY + kMaskHeight;
        const float v = inside ? mask_value(x, sy, c.mask_channel) : 0.0f;
        // Clamping comes before inverting. Outside the mask's data window the value is 0, so an
        // inverted mask has full weight there.
        m = v > 0 ? (v < 1 ? v : 1) : 0;
        if (c.invert) m = 1 - m;
      }
      // The file may hold its channels in another order (EXR sorts them).
      for (int oc = 0; oc < out.spec.nchannels; ++oc) {
        const std::string& name = out.spec.channelnames[static_cast<size_t>(oc)];
        const size_t ch = static_cast<size_t>(std::find(kChannels.begin(), kChannels.end(), name) -
                                              kChannels.begin());
        ASSERT_LT(ch, kChannels.size()) << name;
        const float before = in[(static_cast<size_t>(sy * kWidth + x)) * kChannels.size() + ch];
        const float op = colour ? kColour[colour_index(kChannels[ch])] : before;
        // The weight joins the three controls: a channel that may not change has weight 0 whatever
        // mix and mask say.
        const float w = c.may_change[ch] ? c.mix * m : 0.0f;
        // Weights 1 and 0 take the operator's or the input's sample as it is, because the blend
        // would not keep infinities: over an infinite input, a weight of 0.25 gives NaN. Between
        // them, an input of 2 under a colour of 10 at weight 0.25 gives 2 + 8 * 0.25 = 4.
        const float expected = w == 1 ? op : (w > 0 || w < 0) ? before + (op - before) * w : before;
        const float got = out.at(x, sy, oc);
        // At weight 0 the bits must match, so the NaN keeps its payload and a zero its sign. At
        // other weights any NaN will do for an expected NaN, since arithmetic does not promise a
        // payload.
        const bool same = std::isnan(expected) && std::isnan(got) && (w > 0 || w < 0)
                              ? true
                              : std::memcmp(&expected, &got, 4) == 0;
        // Every mismatch is counted but only the first five are described, so a wholly wrong
        // picture does not flood the log.
        if (!same && ++wrong <= 5) {
          ADD_FAILURE() << "scan line " << sy << " column " << x << " " << kChannels[ch] << ": "
                        << got << ", expected " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(WrapperControls, ChannelsMaskAndMixAsTheFormulaSays) {
  ScratchDir dir;
  write_pictures(dir / "in.exr", dir / "mask.exr");
  const std::vector<bool> all(7, true), rgb = {1, 1, 1, 0, 0, 0, 0}, alpha = {0, 0, 0, 1, 0, 0, 0},
                                        diffuse = {0, 0, 0, 0, 1, 1, 0},
                                        list = {1, 0, 0, 0, 0, 0, 1};
  const std::string mask = dir / "mask.exr";
  // Controls restates in numbers what each case's options ask for. A mask given without a channel
  // name is expected to be read through its A, channel 0.
  const struct {
    const char* name;
    std::vector<std::string> options;
    Controls controls;
  } cases[] = {
      {"defaults", {}, {all}},
      {"rgb, alpha untouched", {"--set", "channels=rgb"}, {rgb}},
      {"alpha", {"--set", "channels=alpha"}, {alpha}},
      {"a layer", {"--set", "channels=diffuse"}, {diffuse}},
      {"a list", {"--set", "channels=R,Z"}, {list}},
      {"mix 0: the input, NaN and all", {"--set", "mix=0"}, {all, 0}},
      {"mix between, over NaN and infinities", {"--set", "mix=0.25"}, {all, 0.25f}},
      {"a mask, its alpha", {"--mask", mask}, {all, 1, 0}},
      {"a mask inverted, half mixed, on rgb",
       {"--mask", mask, "--set", "invert_mask=on", "--set", "mix=0.5", "--set", "channels=rgb"},
       {rgb, 0.5f, 0, true}},
      {"a mask channel named", {"--mask", mask, "--set", "mask_channel=matte.a"}, {all, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"render", "Slatfall",         dir / "in.exr", dir / "out.exr",
                                     "--set",  "size=3",           "--set",        "reverse=off",
                                     "--set",  "color=10,20,30,40"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = iophost(args);
    // Each case writes to the same out.exr, so a failed run has to stop the test here, or the
    // picture of the case before would be checked instead.
    ASSERT_EQ(run.status, 0) << run.err;
    expect_controlled(read_picture(dir / "out.exr"), c.controls);
  }
}

// A mask whose display window is not IN's is placed by it all the same, with one warning for
// the run; one of IN's size gets none.
TEST(WrapperControls, AMaskOfAnotherSizeIsWarnedOfOnce) {
  ScratchDir dir;
  write_pictures(dir / "in.exr", dir / "mask.exr");
  OIIO::ImageSpec half(kWidth / 2, kHeight / 2, 1, OIIO::TypeFloat);
  half.channelnames = {"A"};
  write_test_picture(dir / "half.exr", half);
  // Three frames in one run, so a warning given per frame would appear three times and fail the
  // exact comparison below. The warning is expected even with --quiet.
  const auto render = [&](const std::string& mask) {
    return iophost({"render", "Slatfall", dir / "in.exr", dir / "out.#.exr", "--frames", "1-3",
                    "--mask", mask, "--quiet"});
  };
  RunResult run = render(dir / "half.exr");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "iophost: warning: the mask " + (dir / "half.exr") + " is " +
                         std::to_string(kWidth / 2) + "x" + std::to_string(kHeight / 2) +
                         " and IN is " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                         ": it is placed by its display window, and is 0 outside its data "
                         "window\n");
  // This mask's data window is 9x7, yet no warning is expected: it is the display window, 16x12
  // like IN's, that counts.
  run = render(dir / "mask.exr");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(WrapperControls, DefaultsChangeNoSampleAndMixFadesWithItsKeys) {
  ScratchDir dir;
  write_pictures(dir / "in.exr", dir / "mask.exr");
  const std::vector<std::string> node = {"render", "Slatfall", dir / "in.exr"};
  auto render = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> args = node;
    args.push_back(out);
    args.insert(args.end(),
                {"--set", "size=3", "--set", "reverse=off", "--set", "color=10,20,30,40"});
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = iophost(args);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  render(dir / "plain.exr", {});
  render(dir / "defaults.exr", {"--set", "channels=all", "--set", "mask_channel=none", "--set",
                                "invert_mask=off", "--set", "mix=1"});
  // Naming each wrapper control at its default has to store the same parts as not naming it at
  // all.
  EXPECT_EQ(read_stored_parts(dir / "defaults.exr"), read_stored_parts(dir / "plain.exr"));

  // A mask sequence follows the frames; a mask frame that is missing stops the run there.
  std::filesystem::copy_file(dir / "mask.exr", dir / "mask.1.exr");
  const RunResult masked = iophost({"render", "Slatfall", dir / "in.exr", dir / "masked.#.exr",
                                    "--frames", "1-2", "--set", "size=3", "--set", "reverse=off",
                                    "--set", "color=10,20,30,40", "--mask", dir / "mask.#.exr"});
  EXPECT_EQ(masked.status, 1);
  EXPECT_NE(masked.err.find("iophost: error: cannot read " + (dir / "mask.2.exr")),
            std::string::npos)
      << masked.err;
  // Frame 1 is complete and correct although the run failed at frame 2: the missing mask does not
  // undo frames already written.
  expect_controlled(read_picture(dir / "masked.1.exr"), {std::vector<bool>(7, true), 1, 0});
  EXPECT_FALSE(std::filesystem::exists(dir / "masked.2.exr"));

  // Only frames 1 and 3 have keys, so frame 2 shows the interpolation: halfway from 0 to 1 is 0.5.
  render(dir / "fade.#.exr", {"--frames", "1-3", "--key", "mix@1=0", "--key", "mix@3=1"});
  const std::vector<bool> all(7, true);
  for (const auto& [frame, mix] : {std::pair{1, 0.0f}, {2, 0.5f}, {3, 1.0f}}) {
    SCOPED_TRACE(frame);
    expect_controlled(read_picture(dir / ("fade." + std::to_string(frame) + ".exr")), {all, mix});
  }
}

}  // namespace
}  // namespace iophost_test
