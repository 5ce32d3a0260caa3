// SPDX-License-Identifier: Apache-2.0
// Every option of iophost's commands, described once: the table drives both the parsing of the
// command line and the help that each command prints.
#ifndef IOPHOST_OPTION_TABLE_H
#define IOPHOST_OPTION_TABLE_H

#include <string>
#include <vector>

namespace iophost {

struct CommandLine;

struct OptionSpec {
  std::vector<std::string> names;  // "-v", "--verbose": the first is the one errors name
  const char* value;               // what it takes ("KNOB=VALUE"); null for a switch
  const char* command;             // the commands it goes with ("render view"); null: any
  const char* help;                // lines after the first are indented under it
  void (*take)(CommandLine& cl, const std::string& option, const std::string& value);
};

/// The table, in the order `help` lists the options.
const std::vector<OptionSpec>& option_table();

/// Whether the option may be given to `command`.
bool goes_with(const OptionSpec& option, const std::string& command);

/// The option of that name, or null.
const OptionSpec* find_option(const std::string& name);

/// "nodes [-v]", "panel NODE [--json]", "render NODE IN OUT [OPTION]...": what follows
/// "iophost [--plugin FILE]..." for the command; empty for an unknown one.
std::string command_usage(const std::string& command);

}  // namespace iophost

#endif
