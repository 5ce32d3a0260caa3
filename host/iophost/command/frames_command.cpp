// SPDX-License-Identifier: Apache-2.0
#include "command/frames_command.h"

#include <iostream>

namespace iophost {

// Each chunk as it is cut, its consecutive frames written as runs: a chunk of a hundred million
// frames is one short line, never a list held in memory.
void write_chunks(const FrameList& frames, long chunk, std::ostream& out) {
  FrameList::Cursor cursor(frames);
  long frame = 0, in_chunk = 0, first = 0, last = 0;
  bool open = false;  // a run first..last is waiting to be written
  const auto write_run = [&] {
    out << first;
    if (last > first) out << "-" << last;
  };
  for (bool more = cursor.next(frame); more; more = cursor.next(frame)) {
    if (open && frame == last + 1 && in_chunk < chunk) {
      last = frame;
    } else {
      if (open) {
        write_run();
        out << (in_chunk == chunk ? "\n" : ",");
        if (!out) return;  // the reader went away: the rest would go nowhere
      }
      if (in_chunk == chunk) in_chunk = 0;
      first = last = frame;
      open = true;
    }
    ++in_chunk;
  }
  if (open) {
    write_run();
    out << "\n";
  }
}

int run_frames(const CommandLine& cl) {
  const FrameList frames = FrameList::parse(cl.operands[0]);
  if (cl.range) {
    long first = 0, last = 0;
    frames.bounds(first, last);
    std::cout << first << "-" << last << "\n";
    return 0;
  }
  write_chunks(frames, cl.chunk, std::cout);
  return 0;
}

}  // namespace iophost
