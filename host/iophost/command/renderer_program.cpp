// SPDX-License-Identifier: Apache-2.0
#include "command/renderer_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "process/errors.h"

namespace iophost {

std::string renderer_program(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives the same empty answer as a renderer that is not there, so callers
  // test one case.
  if (ec) return "";
  const std::filesystem::path dir = self.parent_path();
  // The program's own folder is tried first, so a renderer beside it wins over one in libexec. A
  // file without execute permission is passed over.
  for (const std::filesystem::path& candidate :
       {dir / name, dir / ".." / "libexec" / "iophost" / name}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return "";
}

void run_renderer(char** argv, bool exr_only) {
  const std::string name = exr_only ? "iophost-render-exr" : "iophost-render";
  const std::string renderer = renderer_program(name);
  if (renderer.empty()) {
    throw RunError("cannot render: " + name +
                   ", which renders for iophost, is neither beside it nor in "
                   "../libexec/iophost/ (reinstall iophost)");
  }
  // execv() returns only when it fails, so the throw below needs no test. The arguments go on
  // unchanged, argv[0] included.
  execv(renderer.c_str(), argv);
  throw RunError("cannot render: cannot run " + renderer + ": " + std::strerror(errno));
}

}  // namespace iophost
