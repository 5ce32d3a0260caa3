// SPDX-License-Identifier: Apache-2.0
// iophost view: a node's panel and its result, served to a browser on this machine.
#ifndef IOPHOST_VIEW_COMMAND_H
#define IOPHOST_VIEW_COMMAND_H

#include "command/command_line.h"
#include "process/thread_budget.h"

namespace iophost {

/// Builds the node of `cl` over IN, prints the page's address and serves it until the process
/// is interrupted; throws UsageError or RunError naming what is wrong before it serves.
int run_view(const CommandLine& cl, const ThreadShares& threads);

}  // namespace iophost

#endif
