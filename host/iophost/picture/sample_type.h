// SPDX-License-Identifier: Apache-2.0
// The types a file stores its samples as, named as the image library names them, whichever
// library reads the file.
#ifndef IOPHOST_SAMPLE_TYPE_H
#define IOPHOST_SAMPLE_TYPE_H

#include <cstddef>
#include <cstdint>

namespace iophost {

enum class SampleType : unsigned char {
  Unknown,
  UInt8,
  Int8,
  UInt16,
  Int16,
  UInt32,
  Int32,
  UInt64,
  Int64,
  Half,
  Float,
  Double
};

size_t sample_bytes(SampleType type);
bool is_floating_point(SampleType type);
bool is_signed(SampleType type);
/// "uint8", "half", "float", … as the image library writes them in its messages.
const char* sample_type_name(SampleType type);

/// 32-bit integers, doubles and 64-bit integers: types with values no float holds.
bool wider_than_float(SampleType type);

/// The image library's conversions of an EXR's unsigned integers: 0 .. 2^32 - 1 onto 0 .. 1,
/// and back, clamped and rounded to the nearest.
float uint32_to_float(uint32_t value);
uint32_t float_to_uint32(float value);

}  // namespace iophost

#endif
