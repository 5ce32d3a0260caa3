// SPDX-License-Identifier: Apache-2.0
// Half samples converted to floats and back give the very bits the image library gives, NaNs
// and the last samples of a row included, and touch nothing between the samples.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "picture/half_samples.h"

namespace iophost {
namespace {

uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float float_of(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Interleaved pixels of `step` bytes holding `samples` at `offset`, the other bytes 0xA5.
std::vector<unsigned char> interleaved(const std::vector<uint16_t>& samples, size_t step,
                                       size_t offset) {
  std::vector<unsigned char> pixels(samples.size() * step, 0xA5);
  for (size_t i = 0; i < samples.size(); ++i)
    std::memcpy(&pixels[i * step + offset], &samples[i], 2);
  return pixels;
}

TEST(HalfSamples, EveryHalfReadsAsTheLibraryReadsIt) {
  std::vector<uint16_t> every(65536 + 5);  // a tail shorter than a group of eight
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint16_t>(i * 40503u);
  for (size_t i = 0; i < 65536; ++i) every[i] = static_cast<uint16_t>(i);
  const size_t step = 8, offset = 2;  // the green of four-channel half pixels
  const std::vector<unsigned char> pixels = interleaved(every, step, offset);
  std::vector<float> floats(every.size()), expected(every.size());
  halves_to_floats(pixels.data() + offset, step, every.size(), floats.data());
  OIIO::convert_pixel_values(OIIO::TypeHalf, every.data(), OIIO::TypeFloat, expected.data(),
                             static_cast<int>(every.size()));
  int differences = 0;
  for (size_t i = 0; i < every.size() && differences < 10; ++i) {
    if (bits_of(floats[i]) != bits_of(expected[i])) {
      ++differences;
      ADD_FAILURE() << "half " << std::hex << every[i] << " read as " << bits_of(floats[i])
                    << ", the library reads " << bits_of(expected[i]);
    }
  }
}

TEST(HalfSamples, FloatsRoundAsTheLibraryRoundsThem) {
  std::vector<float> floats = {
      0.0f,
      -0.0f,
      1.0f,
      -2.5f,
      65504.0f,
      65519.996f,
      65520.0f,
      -65520.0f,
      1e30f,
      float_of(0x7f800000),
      float_of(0xff800000),  // infinities
      float_of(0x7fc00000),
      float_of(0xffc00001),
      float_of(0x7fd55555),  // quiet NaNs
      float_of(0x7f800001),
      float_of(0x7fa00000),
      float_of(0xff800fff),  // signalling NaNs
      1.0f + 1.0f / 2048,
      1.0f + 3.0f / 2048,
      1.0f + 1.0f / 4096,  // ties, and below
      5.9604645e-08f,
      2.9802322e-08f,
      2.9802326e-08f,
      8.940697e-08f,  // around the least half
      6.097555e-05f,
      6.1035156e-05f,
      1e-40f,
      -1e-45f,  // subnormal edges
  };
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) floats.push_back(float_of(static_cast<uint32_t>(random())));
  floats.resize(floats.size() / 8 * 8 + 3);  // a tail
  const size_t step = 6, offset = 4;         // the blue of three-channel half pixels
  std::vector<unsigned char> pixels(floats.size() * step, 0xA5);
  floats_to_halves(floats.data(), floats.size(), pixels.data() + offset, step);
  std::vector<uint16_t> expected(floats.size());
  OIIO::convert_pixel_values(OIIO::TypeFloat, floats.data(), OIIO::TypeHalf, expected.data(),
                             static_cast<int>(floats.size()));
  const std::vector<unsigned char> wanted = interleaved(expected, step, offset);
  int differences = 0;
  for (size_t i = 0; i < pixels.size() && differences < 10; ++i) {
    if (pixels[i] != wanted[i]) {
      ++differences;
      ADD_FAILURE() << "float " << std::hex << bits_of(floats[i / step]) << ": byte " << std::dec
                    << i % step << " of its pixel is " << int(pixels[i]) << ", not "
                    << int(wanted[i]);
    }
  }
}

}  // namespace
}  // namespace iophost
