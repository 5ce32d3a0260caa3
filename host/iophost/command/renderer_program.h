// SPDX-License-Identifier: Apache-2.0
// render and view, which need the image library, run in iophost-render: iophost itself loads
// none of it, so that every other command starts at once.
#ifndef IOPHOST_RENDERER_PROGRAM_H
#define IOPHOST_RENDERER_PROGRAM_H

#include <string>

namespace iophost {

/// The renderer beside this program: iophost-render in its folder (a build tree), or in
/// ../libexec/iophost/ (an install). Empty when neither is there.
std::string renderer_program();

/// Replaces this process with the renderer, given the same arguments; throws RunError naming
/// the renderer when it cannot.
[[noreturn]] void run_renderer(char** argv);

}  // namespace iophost

#endif
