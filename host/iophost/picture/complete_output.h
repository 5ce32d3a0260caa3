// SPDX-License-Identifier: Apache-2.0
// Whether an OUT already on disk is a complete picture of what a render would write, as
// --skip-existing asks, read from its headers and its last scan lines only.
#ifndef IOPHOST_COMPLETE_OUTPUT_H
#define IOPHOST_COMPLETE_OUTPUT_H

#include <string>
#include <vector>

#include "picture/picture_description.h"

namespace iophost {

/// The parts of IN as OUT's format holds them: a writer that keeps fewer channels than it is
/// given keeps the first ones.
std::vector<PictureSpec> parts_as_written(const std::string& out,
                                          const std::vector<PictureSpec>& parts);

/// Empty when `out` opens as a picture with the parts, windows and channels that rendering
/// `parts` would give it (parts_as_written: as many channels, and the same names where the
/// format keeps names; the data window at 0,0 where it cannot store its origin), and its last
/// scan lines are there; else why not, for a line that says so.
std::string why_incomplete(const std::string& out, const std::vector<PictureSpec>& parts);

/// For --skip-existing: whether OUT is there and complete for a render of IN. When it is there
/// and not complete, a line says why it is rendered again; when it is complete but was made by
/// another command line than `command_line` (this run's), a note says so, once a run.
bool complete_already(const std::string& in, const std::string& out,
                      const std::string& command_line = "");

}  // namespace iophost

#endif
