// SPDX-License-Identifier: Apache-2.0
// render --verify: whether each OUT of a render is there and complete, with nothing rendered.
#ifndef IOPHOST_VERIFY_OUTPUTS_H
#define IOPHOST_VERIFY_OUTPUTS_H

#include <string>

#include "sequence/frame_list.h"

namespace iophost {

/// Checks the OUT of each frame of `frames` (IN and OUT being frame patterns, or pictures when
/// `frames` holds only `still_frame`) against its IN, as --skip-existing would: a line for each
/// that is missing or not complete, and one for them all. 0 when every OUT is complete, else 1.
int verify_outputs(const FrameList& frames, const std::string& in, const std::string& out);

}  // namespace iophost

#endif
