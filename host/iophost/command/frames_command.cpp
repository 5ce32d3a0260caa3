// SPDX-License-Identifier: Apache-2.0
#include "command/frames_command.h"

#include <iostream>
#include <vector>

#include "sequence/frames_on_disk.h"

namespace iophost {

void write_chunks(const FrameList& frames, long chunk, std::ostream& out) {
  FrameList::Cursor cursor(frames);
  std::vector<long> frames_of_chunk;
  long frame = 0;
  for (bool more = cursor.next(frame); more;) {
    frames_of_chunk.push_back(frame);
    more = cursor.next(frame);
    if (!more || static_cast<long>(frames_of_chunk.size()) == chunk) {
      out << frame_list_text(frames_of_chunk) << "\n";
      frames_of_chunk.clear();
    }
  }
}

int run_frames(const CommandLine& cl) {
  write_chunks(FrameList::parse(cl.operands[0]), cl.chunk, std::cout);
  return 0;
}

}  // namespace iophost
