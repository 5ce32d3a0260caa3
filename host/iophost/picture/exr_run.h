// SPDX-License-Identifier: Apache-2.0
// Whether a run's pictures are all EXR files, which OpenEXR's own library then reads and
// writes, so that the image library is never loaded. Decided alike by the front program, which
// picks the renderer, and by the renderer.
#ifndef IOPHOST_EXR_RUN_H
#define IOPHOST_EXR_RUN_H

#include <string>

namespace iophost {

/// Whether the file at `path` starts as an EXR file does; false when it cannot be read.
bool is_exr_file(const std::string& path);

/// Whether path's extension is an EXR's: .exr, .sxr or .mxr.
bool exr_extension(const std::string& path);

/// Whether IN and the mask (empty: none), frame patterns or files, are EXR files (a pattern by
/// its first frame on disk), and OUT's extension is an EXR's.
bool exr_run(const std::string& in, const std::string& mask, const std::string& out);

}  // namespace iophost

#endif
