// SPDX-License-Identifier: Apache-2.0
// iophost frames: a frame list cut into chunks, one per line, for the tasks of a render farm.
#ifndef IOPHOST_FRAMES_COMMAND_H
#define IOPHOST_FRAMES_COMMAND_H

#include <ostream>

#include "command/command_line.h"

namespace iophost {

/// Writes the chunks of `frames`, at most `chunk` frames each in the order listed, one frame
/// list per line, to `out`.
void write_chunks(const FrameList& frames, long chunk, std::ostream& out);

/// iophost frames LIST [--chunk N].
int run_frames(const CommandLine& cl);

}  // namespace iophost

#endif
