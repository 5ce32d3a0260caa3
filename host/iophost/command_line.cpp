/*
 * Turns argv into a CommandLine in two stages. One loop collects options, the command and its
 * operands, in whatever order they come; the checks after it then hold the command to its number
 * of operands and to the options that go with it. The helpers validate a value's text before it is
 * stored, and each failure is thrown as a UsageError. A request for help returns from inside the
 * loop, so the later checks do not apply to it.
 */
#include "command_line.h"

#include "decimal_number.h"
#include "errors.h"

namespace iophost {

const char* const kUsage =
    "usage: iophost [--plugin FILE]... COMMAND ...\n"
    "  iophost nodes                      the registered node classes\n"
    "  iophost panel NODE [--json]        the knobs of a node's panel\n"
    "  iophost render NODE IN OUT [--set KNOB=VALUE]... [--threads N] [--frames A-B]\n"
    "Plug-ins: each --plugin FILE, else the directories of IOPHOST_PLUGIN_PATH, else the\n"
    "plugins directory beside iophost.";

namespace {

// Moves i onto the value, so the caller's loop then steps past both words. The next word is taken
// whatever it looks like: "--set --json" gives "--json" as the value. The reference is to one
// static string that the next call overwrites, so use or copy it before then.
const std::string& value_of(int argc, char** argv, int& i) {
  static std::string value;
  if (i + 1 >= argc) throw UsageError(std::string(argv[i]) + " needs a value");
  value = argv[++i];
  return value;
}

// 0 is refused because CommandLine keeps it to mean that no --threads was given.
unsigned parse_threads(const std::string& text) {
  long long n = 0;
  if (parse_whole_number(text, n) != Parsed::kNumber || n < 1 || n > 1024) {
    throw UsageError("--threads takes a whole number from 1 to 1024, not '" + text + "'");
  }
  return static_cast<unsigned>(n);
}

// A frame number of at most nine digits, with an optional minus sign.
bool parse_frame(const std::string& text, long& frame) {
  long long n = 0;
  if (parse_whole_number(text, n) != Parsed::kNumber || n < -999999999 || n > 999999999) {
    return false;
  }
  // Nine digits fit even a 32-bit long, so the cast loses nothing.
  frame = static_cast<long>(n);
  return true;
}

FrameRange parse_frames(const std::string& text) {
  FrameRange frames;
  // The dash between the two numbers is the first one after the first character, which may be
  // the first number's minus sign.
  const size_t dash = text.find('-', 1);
  // "-5-10" splits at index 2 into -5 and 10, and "-10--5" into -10 and -5.
  if (dash == std::string::npos || !parse_frame(text.substr(0, dash), frames.first) ||
      !parse_frame(text.substr(dash + 1), frames.last)) {
    throw UsageError("--frames takes A-B, two frame numbers, not '" + text + "'");
  }
  frames.given = true;
  if (frames.first > frames.last) {
    throw UsageError("--frames " + text + ": the first frame is after the last");
  }
  return frames;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine cl;
  cl.text = "iophost";
  for (int i = 1; i < argc; ++i) cl.text += " " + std::string(argv[i]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin") {
      cl.plugins.push_back(value_of(argc, argv, i));
    } else if (arg == "--set") {
      const std::string& setting = value_of(argc, argv, i);
      // Only the first '=' splits, so "a=b=c" sets knob a to "b=c". The value may be empty, the
      // knob's name may not.
      const size_t eq = setting.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw UsageError("--set takes KNOB=VALUE, not '" + setting + "'");
      }
      cl.sets.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
    } else if (arg == "--threads") {
      cl.threads = parse_threads(value_of(argc, argv, i));
    } else if (arg == "--frames") {
      cl.frames = parse_frames(value_of(argc, argv, i));
    } else if (arg == "--json") {
      cl.json = true;
    } else if (arg == "--help" || arg == "-h") {
      cl.command = "help";
      return cl;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to count as an option and falls through to the command or the
      // operands.
      throw UsageError("unknown option " + arg);
    } else if (cl.command.empty()) {
      cl.command = arg;
    } else {
      cl.operands.push_back(arg);
    }
  }

  size_t wanted = 0;
  if (cl.command == "nodes") {
    wanted = 0;
  } else if (cl.command == "panel") {
    wanted = 1;
  } else if (cl.command == "render") {
    wanted = 3;
  } else if (cl.command.empty()) {
    throw UsageError("no command given");
  } else {
    throw UsageError("unknown command '" + cl.command + "' (known: nodes, panel, render)");
  }
  if (cl.operands.size() != wanted) {
    // Indexed by the number of operands wanted; the empty entry is for 2, which no command takes.
    static const char* const shapes[] = {"nodes", "panel NODE", "", "render NODE IN OUT"};
    throw UsageError("usage: iophost " + std::string(shapes[wanted]));
  }
  if (cl.command != "render" && (!cl.sets.empty() || cl.threads || cl.frames.given)) {
    throw UsageError("--set, --threads and --frames go with render");
  }
  if (cl.json && cl.command != "panel") throw UsageError("--json goes with panel");
  return cl;
}

}  // namespace iophost
