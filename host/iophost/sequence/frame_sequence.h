// Frame patterns in file names: a run of '#' or a printf-style %d, %0Nd ("%%" being a '%').
#ifndef IOPHOST_FRAME_SEQUENCE_H
#define IOPHOST_FRAME_SEQUENCE_H

#include <string>

namespace iophost {

bool has_frame_pattern(const std::string& path);

/// How many frame patterns the path holds; a name may hold one.
size_t frame_pattern_count(const std::string& path);

/// The path with each frame pattern replaced by the frame number, zero-padded to the pattern's
/// width ("####" and "%04d": 4 digits), and each "%%" by '%'. A negative frame takes a minus sign
/// before the digits of '#' ("####": -0012) and within the width of %0Nd ("%04d": -012).
std::string frame_path(const std::string& pattern, long frame);

}  // namespace iophost

#endif
