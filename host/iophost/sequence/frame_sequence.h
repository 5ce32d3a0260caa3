// SPDX-License-Identifier: Apache-2.0
// Frame patterns in file names: a run of '#' or a printf-style %d, %0Nd ("%%" being a '%').
// Only the file name holds a pattern: a '#' or '%' in a directory's name is that name's own.
#ifndef IOPHOST_FRAME_SEQUENCE_H
#define IOPHOST_FRAME_SEQUENCE_H

#include <string>

namespace iophost {

bool has_frame_pattern(const std::string& path);

/// Throws UsageError naming `role` (IN, OUT, --mask) and the path when the file name holds two
/// patterns, a %Nd without the 0 (printf pads it with spaces, which no sequence on disk has), or
/// a width past 20 (a frame number has at most 19 digits and a sign).
void check_frame_pattern(const std::string& path, const std::string& role);

/// The path with the file name's frame pattern replaced by the frame number, zero-padded to the
/// pattern's width ("####" and "%04d": 4 digits), and its "%%" by '%'. A negative frame takes a
/// minus sign before the digits of '#' ("####": -0012) and within the width of %0Nd ("%04d":
/// -012).
std::string frame_path(const std::string& pattern, long frame);

}  // namespace iophost

#endif
