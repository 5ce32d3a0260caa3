// SPDX-License-Identifier: Apache-2.0
// iophost render: a node with its settings and animation, over one picture or a run of frames.
#ifndef IOPHOST_RENDER_COMMAND_H
#define IOPHOST_RENDER_COMMAND_H

#include "command/command_line.h"
#include "process/thread_budget.h"

namespace iophost {

/// Renders IN into OUT on the threads of `threads`; throws UsageError or RunError naming what
/// is wrong.
int run_render(const CommandLine& cl, const ThreadShares& threads);

}  // namespace iophost

#endif
