// SPDX-License-Identifier: Apache-2.0
// render and view, which need the image library, run in iophost-render: iophost itself loads
// none of it, so that every other command starts at once.
#ifndef IOPHOST_RENDERER_PROGRAM_H
#define IOPHOST_RENDERER_PROGRAM_H

#include <string>

namespace iophost {

/// The renderer `name` beside this program: in its folder (a build tree), or in
/// ../libexec/iophost/ (an install). Empty when neither is there.
std::string renderer_program(const std::string& name);

/// Replaces this process with a renderer, given the same arguments: iophost-render-exr, built
/// without the image library, for a render whose every file is EXR (`exr_only`), else
/// iophost-render. Throws RunError naming the renderer when it cannot.
[[noreturn]] void run_renderer(char** argv, bool exr_only);

}  // namespace iophost

#endif
