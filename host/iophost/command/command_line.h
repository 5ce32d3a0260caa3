// SPDX-License-Identifier: Apache-2.0
// The command line of iophost.
#ifndef IOPHOST_COMMAND_LINE_H
#define IOPHOST_COMMAND_LINE_H

#include <string>
#include <utility>
#include <vector>

#include "animation/animation_script.h"
#include "sequence/frame_list.h"

namespace iophost {

struct CommandLine {
  std::string text;                   // the whole command line, as typed
  std::string command;                // nodes, panel, render, view, frames, help, version
  std::string help_topic;             // help COMMAND, COMMAND --help
  std::vector<std::string> plugins;   // --plugin FILE, in order
  std::vector<std::string> operands;  // NODE [IN OUT]
  std::vector<std::pair<std::string, std::string>> sets;  // --set KNOB=VALUE, in order
  AnimationScript animation;  // --key KNOB@FRAME=VALUE, --interp KNOB=SHAPE, --expr KNOB=EXPRESSION
  bool json = false;          // panel --json
  bool json_log = false;      // render --log-format json
  bool verbose = false;       // nodes -v
  unsigned threads = 0;       // 0: one per core
  unsigned frames_in_flight = 0;  // 0: as the machine allows
  FrameList frames;               // --frames; empty when not given
  long frame = 1;                 // --frame N: the frame of a single render
  bool frame_given = false;
  FrameList frame_range;  // --frame-range FIRST-LAST: the shot's; empty when not given
  bool dry_run = false;   // --dry-run: check all that can be checked, render nothing
  bool quiet = false;
  bool skip_existing = false;
  bool allow_gaps = false;   // IN's frames found on disk may have gaps
  bool create_dirs = false;  // --create-dirs
  std::string mask;     // --mask FILE: the mask input, a picture or a frame pattern; empty: none
  bool verify = false;  // render --verify: say which OUTs are not complete, render nothing
  long chunk = 10;      // frames --chunk N
  bool range = false;   // frames --range: the list's first and last frame, not its chunks
  unsigned port = 0;    // view --port N; 0: a free one
};

/// An argument as a shell would need it typed, so that a command line can be run again: bare
/// when it holds only characters no shell treats specially.
std::string shell_quoted(const std::string& arg);

/// Parses argv; throws UsageError naming what is wrong.
CommandLine parse_command_line(int argc, char** argv);

/// Whether argv asks for a JSON log, looked for before anything else so that even an error in
/// the rest of the command line is told in JSON.
bool asks_for_json_log(int argc, char** argv);

}  // namespace iophost

#endif
