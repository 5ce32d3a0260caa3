// SPDX-License-Identifier: Apache-2.0
#include "picture/picture_writer.h"

#include <filesystem>

#include "picture/picture_libraries.h"
#include "process/console.h"

namespace iophost {

void check_output_path(const std::string& path, bool create_directories) {
  // Called only for its refusal of an unknown extension; the result is dropped.
  output_format(path);
  // The directory that matters is the one the file ends up in, which for a symlink is its
  // target's.
  const std::filesystem::path target(final_target(path));
  const std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  // create_directories() also returns false when there was nothing to make, so ec decides whether
  // it failed. An empty dir means a bare file name in the current directory.
  if (create_directories && !dir.empty() && !std::filesystem::is_directory(dir, ec) &&
      !std::filesystem::create_directories(dir, ec) && ec) {
    throw RunError("cannot write " + path + ": cannot make directory " + dir.string() + ": " +
                   ec.message());
  }
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    // Say which part of the way is not a directory: a file in its place is not a missing one.
    for (std::filesystem::path up = dir; !up.empty(); up = up.parent_path()) {
      if (std::filesystem::exists(up, ec) && !std::filesystem::is_directory(up, ec)) {
        throw RunError("cannot write " + path + ": " + up.string() + " is not a directory");
      }
      // The root is its own parent, so without this the walk would never end.
      if (up == up.parent_path()) break;
    }
    throw RunError("cannot write " + path + ": directory " + dir.string() + " does not exist");
  }
  if (std::filesystem::is_directory(target, ec)) {
    throw RunError("cannot write " + path + ": it is a directory");
  }
}

PictureWriter::~PictureWriter() = default;

std::string PictureWriter::written_file() const {
  // Usable only while the descriptor is open.
  return "/proc/self/fd/" + std::to_string(file_->fd());
}

void PictureWriter::commit(const std::function<void()>& renamed) {
  // Called even when the caller has already finished, so each finish() must accept a second call.
  // If it throws, the target is not replaced and no warning is printed.
  finish();
  file_->commit(renamed);
  for (const std::string& warning : warnings_)
    say_line("iophost: warning: " + path_ + ": " + warning);
}

void PictureWriter::warn(const std::string& what) {
  warnings_.push_back(what);
}

std::string software_of(const std::string& command_line) {
  // made_by_another_command_line() looks for this leading word and the first " : ", so change both
  // together.
  return "iophost " IOPHOST_VERSION " : " + command_line;
}

}  // namespace iophost
