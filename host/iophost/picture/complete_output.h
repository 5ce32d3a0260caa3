// SPDX-License-Identifier: Apache-2.0
// Whether an OUT already on disk is a complete picture of what a render would write, as
// --skip-existing asks, read from its headers and its last scan lines only.
#ifndef IOPHOST_COMPLETE_OUTPUT_H
#define IOPHOST_COMPLETE_OUTPUT_H

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace iophost {

/// Empty when `out` opens as a picture with the parts, windows and channels that rendering
/// `parts` would give it (a format that holds fewer channels may have fewer), and its last
/// scan lines are there; else why not, for a line that says so.
std::string why_incomplete(const std::string& out, const std::vector<OIIO::ImageSpec>& parts);

/// For --skip-existing: whether OUT is there and complete for a render of IN. When it is there
/// and not complete, a line says why it is rendered again.
bool complete_already(const std::string& in, const std::string& out);

}  // namespace iophost

#endif
