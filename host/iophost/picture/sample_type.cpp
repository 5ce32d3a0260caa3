// SPDX-License-Identifier: Apache-2.0
#include "picture/sample_type.h"

#include <limits>

namespace iophost {

size_t sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::UInt8:
    case SampleType::Int8:
      return 1;
    case SampleType::UInt16:
    case SampleType::Int16:
    case SampleType::Half:
      return 2;
    case SampleType::UInt32:
    case SampleType::Int32:
    case SampleType::Float:
      return 4;
    case SampleType::UInt64:
    case SampleType::Int64:
    case SampleType::Double:
      return 8;
    case SampleType::Unknown:
      break;
  }
  // An unknown type has no size, so callers that multiply by it get 0.
  return 0;
}

bool is_floating_point(SampleType type) {
  return type == SampleType::Half || type == SampleType::Float || type == SampleType::Double;
}

bool is_signed(SampleType type) {
  switch (type) {
    case SampleType::Int8:
    case SampleType::Int16:
    case SampleType::Int32:
    case SampleType::Int64:
      return true;
    default:
      // Integers left over here are unsigned, and they and Unknown come out false.
      return is_floating_point(type);
  }
}

const char* sample_type_name(SampleType type) {
  switch (type) {
    case SampleType::UInt8:
      return "uint8";
    case SampleType::Int8:
      return "int8";
    case SampleType::UInt16:
      return "uint16";
    case SampleType::Int16:
      return "int16";
    case SampleType::UInt32:
      // The 32-bit integers carry no digits in their names, unlike the other sizes.
      return "uint";
    case SampleType::Int32:
      return "int";
    case SampleType::UInt64:
      return "uint64";
    case SampleType::Int64:
      return "int64";
    case SampleType::Half:
      return "half";
    case SampleType::Float:
      return "float";
    case SampleType::Double:
      return "double";
    case SampleType::Unknown:
      break;
  }
  return "unknown";
}

// A float has 24 significant bits, so 8- and 16-bit integers and halves fit exactly, while
// 16777217 (2^24 + 1) would come back as 16777216. A type listed here makes start_part() keep an
// exact copy of the channel.
bool wider_than_float(SampleType type) {
  switch (type) {
    case SampleType::UInt32:
    case SampleType::Int32:
    case SampleType::UInt64:
    case SampleType::Int64:
    case SampleType::Double:
      return true;
    default:
      return false;
  }
}

float uint32_to_float(uint32_t value) {
  // The maximum rounds up to 2^32 as a float, so the scale is exactly 2^-32: 2^31 gives 0.5, and
  // the largest value, rounded the same way, gives 1.
  const float scale = 1.0f / static_cast<float>(std::numeric_limits<uint32_t>::max());
  return static_cast<float>(value) * scale;
}

uint32_t float_to_uint32(float value) {
  // A double holds the maximum exactly, which a float cannot.
  const double max = std::numeric_limits<uint32_t>::max();
  double scaled = static_cast<double>(value) * max;
  // Half a step away from zero makes the truncating cast round to nearest: 0.5 scales to
  // 2147483647.5 and ends as 2147483648.
  scaled += scaled < 0 ? -0.5 : 0.5;
  // As the library clamps: a NaN fails both tests and is taken as the lower bound.
  const double clamped = scaled >= 0 ? (scaled <= max ? scaled : max) : 0;
  // Converting a double outside the target's range is undefined, so the clamp must come first; 1.0
  // plus the half step exceeds max and is brought back to it.
  return static_cast<uint32_t>(clamped);
}

}  // namespace iophost
