// SPDX-License-Identifier: Apache-2.0
#include "command/verify_outputs.h"

#include <filesystem>
#include <vector>

#include "picture/complete_output.h"
#include "picture/picture_libraries.h"
#include "picture/stale_temporaries.h"
#include "process/console.h"
#include "sequence/frame_sequence.h"
#include "sequence/frames_on_disk.h"

namespace iophost {

namespace {

// Empty when OUT is complete for IN; else what is wrong with it.
std::string why_not_complete(const std::string& in, const std::string& out) {
  std::error_code ec;
  // OUT is looked for before IN is opened, so a missing OUT is reported as such even when IN
  // cannot be read. A failed lookup also counts as missing, as the error_code overload returns
  // false.
  if (!std::filesystem::exists(out, ec)) return "missing";
  try {
    const std::string why = why_incomplete(out, open_picture(in)->parts());
    // An empty string means complete all the way up, so the prefix is added only to a real reason.
    return why.empty() ? "" : "not complete: " + why;
  } catch (const std::exception& e) {
    // A picture that cannot be opened becomes this frame's reason instead of an exception, so the
    // frames after it are still checked.
    return std::string("cannot be checked: ") + e.what();
  }
}

void remove_litter(const std::string& out) {
  const std::filesystem::path path(out);
  // A bare file name such as "out.exr" has no parent path; "." makes the working directory the one
  // searched.
  const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
  const StaleRemoval stale = remove_stale_temporaries(dir, path.filename().string());
  for (const std::string& file : stale.removed) {
    say_line("iophost: removed " + file + ", left by a run of " + out + " that is over");
  }
  for (const std::string& file : stale.kept) {
    say_line("iophost: warning: cannot remove " + file + ", left by a run of " + out +
             " that is over");
  }
}

}  // namespace

int verify_outputs(const FrameList& frames, const std::string& in, const std::string& out) {
  std::vector<long> incomplete;
  long count = 0, frame = 0;
  // The count rises in the loop's step, so it also covers the frames that `continue` leaves early.
  for (FrameList::Cursor cursor(frames); cursor.next(frame); ++count) {
    const std::string out_path = frame_path(out, frame);
    // The litter of a farm's runs that are over, once the job that made it is done with it.
    if (ended_runs_given()) remove_litter(out_path);
    const std::string why = why_not_complete(frame_path(in, frame), out_path);
    if (why.empty()) continue;
    say_line("iophost: frame " + std::to_string(frame) + ": " + out_path + " is " + why);
    incomplete.push_back(frame);
  }
  // With 10 frames of which 2 were noted, this is 8, and the line reads "8 of 10 frames complete".
  const long complete = count - static_cast<long>(incomplete.size());
  std::string line = "iophost: " + std::to_string(complete) + " of " + std::to_string(count) +
                     (count == 1 ? " frame" : " frames") + " complete";
  if (!incomplete.empty()) {
    const std::string list = frame_list_text(incomplete);
    // The list is cut to 80 characters plus "..."; each frame already had its own line above.
    line += "; not complete: " + (list.size() > 80 ? list.substr(0, 80) + "..." : list);
  }
  say_line(line);
  return incomplete.empty() ? 0 : 1;
}

}  // namespace iophost
