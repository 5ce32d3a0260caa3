// SPDX-License-Identifier: Apache-2.0
// What a renderer needs of the system's limits before its first line runs: the image library's
// some 260 libraries are mapped, and their threads started, before iophost-render's own code,
// which so cannot say why they fail. iophost checks first and says it in one line.
#ifndef IOPHOST_RENDERER_LIMITS_H
#define IOPHOST_RENDERER_LIMITS_H

namespace iophost {

/// Throws RunError naming the limit when the address space (ulimit -v), the tasks a control
/// group or the user's process limit leaves, or the descriptors (ulimit -n) are too few for
/// the renderer to start and render one frame: iophost-render-exr (`exr_only`), which maps
/// OpenEXR's library alone and tells of its own address space, or iophost-render.
void check_limits_for_the_renderer(bool exr_only);

}  // namespace iophost

#endif
