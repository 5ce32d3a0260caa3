// SPDX-License-Identifier: Apache-2.0
// What `iophost --help` and `iophost help COMMAND` print.
#ifndef IOPHOST_COMMAND_HELP_H
#define IOPHOST_COMMAND_HELP_H

#include <string>

namespace iophost {

/// The commands, each with its usage line, and where plug-ins are found.
std::string general_help();

/// The command's usage, what it does, its options from the table and the syntax of their
/// values; empty for a command there is none of.
std::string command_help(const std::string& command);

}  // namespace iophost

#endif
