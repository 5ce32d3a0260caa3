// SPDX-License-Identifier: Apache-2.0
// The frames of a sequence that exist on disk, as hosts find a sequence's range from its files.
#ifndef IOPHOST_FRAMES_ON_DISK_H
#define IOPHOST_FRAMES_ON_DISK_H

#include <string>
#include <vector>

namespace iophost {

/// The frames, in order, whose file `pattern` names in its directory: each name that is the
/// pattern with a frame number in it, padded exactly as the pattern pads that number. Throws
/// RunError naming the directory when it cannot be read.
std::vector<long> frames_on_disk(const std::string& pattern);

/// The frames, in order, as a frame list: runs of consecutive frames as ranges ("1-3,5,7-9").
std::string frame_list_text(const std::vector<long>& frames);

/// The frames between the first and the last that are not there, as a frame list.
std::string missing_frames(const std::vector<long>& frames);

}  // namespace iophost

#endif
