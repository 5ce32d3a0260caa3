// The command line of iophost.
#ifndef IOPHOST_COMMAND_LINE_H
#define IOPHOST_COMMAND_LINE_H

#include <string>
#include <utility>
#include <vector>

namespace iophost {

struct FrameRange {
  bool given = false;
  long first = 0, last = 0;
};

struct CommandLine {
  std::string text;                                       // the whole command line, as typed
  std::string command;                                    // nodes, panel, render, help
  std::vector<std::string> plugins;                       // --plugin FILE, in order
  std::vector<std::string> operands;                      // NODE [IN OUT]
  std::vector<std::pair<std::string, std::string>> sets;  // --set KNOB=VALUE, in order
  bool json = false;
  unsigned threads = 0;  // 0: one per core
  FrameRange frames;
};

/// Parses argv; throws UsageError naming what is wrong.
CommandLine parse_command_line(int argc, char** argv);

extern const char* const kUsage;

}  // namespace iophost

#endif
