#include "command/command_line.h"

#include <algorithm>
#include <set>

#include "animation/decimal_number.h"
#include "process/errors.h"

namespace iophost {

const char* const kUsage =
    "usage: iophost [--plugin FILE]... COMMAND ...\n"
    "  iophost nodes [-v]                 the registered node classes (-v: which module has each)\n"
    "  iophost panel NODE [--json]        the knobs of a node's panel\n"
    "  iophost render NODE IN OUT [OPTION]...\n"
    "                                     render IN through a node into OUT\n"
    "  iophost help COMMAND               what a command takes (also: COMMAND --help)\n"
    "  iophost --version                  the versions of iophost and of each module loaded\n"
    "Plug-ins: each --plugin FILE, else the directories of IOPHOST_PLUGIN_PATH, else the\n"
    "plugins directory beside iophost.";

namespace {

const char* const kNodesHelp =
    "usage: iophost [--plugin FILE]... nodes [-v]\n"
    "Lists the node classes that the plug-in modules register, one per line.\n"
    "  -v, --verbose   also say where iophost looked and what each module registered";

const char* const kPanelHelp =
    "usage: iophost [--plugin FILE]... panel NODE [--json]\n"
    "Shows the knobs of a node's panel, line by line: name, label, kind, range, whether it is\n"
    "enabled, and its tooltip.\n"
    "  --json   the same as one JSON document on standard output, nothing else";

const char* const kRenderHelp =
    "usage: iophost [--plugin FILE]... render NODE IN OUT [OPTION]...\n"
    "Renders every part of IN through a new node of class NODE into OUT, which is replaced\n"
    "only once it is complete. Its format follows its extension.\n"
    "  --set KNOB=VALUE          hold a knob at a value, stored and reported as a user's edit\n"
    "  --key KNOB@FRAME=VALUE    an animation key; a keyed knob follows its curve\n"
    "  --interp KNOB=SHAPE       the curve between a knob's keys: linear (default), smooth, step\n"
    "  --expr KNOB=EXPRESSION    a value computed from the frame number, e.g. offset=frame*2\n"
    "  --frames LIST             render frames: A-B, A-BxS (every S-th), N, or a list: 1-10,20\n"
    "  --frame N                 the frame of a single render (default 1)\n"
    "  --mask FILE               the mask input: a picture, or a frame pattern like IN's, whose\n"
    "                            mask_channel (alpha by default) limits the node's effect\n"
    "  --skip-existing           leave frames whose OUT exists untouched\n"
    "  --quiet                   no progress bar or per-frame lines; errors are still printed\n"
    "  --threads N               threads for everything: decoding, rendering, encoding\n"
    "                            (default one per core)\n"
    "  --frames-in-flight N      frames read, rendered and written at once (default: as the\n"
    "                            threads and the memory allow)\n"
    "Values: an integer (-12), a float (0.5, 1e-3), a boolean (true/false, on/off, 1/0) or a\n"
    "colour (one number for all four components, or four separated by commas: 1,0.5,0,1).\n"
    "Numbers are decimal, with nothing around them. A knob takes one of --set, --key, --expr.\n"
    "In IN and OUT, #### is the frame number in four digits (one # per digit), as is %04d.";

const std::string& value_of(int argc, char** argv, int& i) {
  static std::string value;
  if (i + 1 >= argc) throw UsageError(std::string(argv[i]) + " needs a value");
  value = argv[++i];
  return value;
}

unsigned parse_count(const std::string& option, const std::string& text, long long most) {
  long long n = 0;
  if (parse_whole_number(text, n) != Parsed::kNumber || n < 1 || n > most) {
    throw UsageError(option + " takes a whole number from 1 to " + std::to_string(most) +
                     ", not '" + text + "'");
  }
  return static_cast<unsigned>(n);
}

bool parse_frame_number(const std::string& text, long& frame) {
  long long n = 0;
  if (parse_whole_number(text, n) != Parsed::kNumber || n < -999999999 || n > 999999999) {
    return false;
  }
  frame = static_cast<long>(n);
  return true;
}

// "NAME=REST" for --set, --interp and --expr.
std::pair<std::string, std::string> knob_and_text(const std::string& option,
                                                  const std::string& text, const char* shape) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw UsageError(option + " takes " + shape + ", not '" + text + "'");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

TypedKey parse_key(const std::string& text) {
  const size_t at = text.find('@');
  const size_t eq = text.find('=', at == std::string::npos ? 0 : at);
  TypedKey key;
  if (at == std::string::npos || at == 0 || eq == std::string::npos ||
      !parse_frame_number(text.substr(at + 1, eq - at - 1), key.frame)) {
    throw UsageError("--key takes KNOB@FRAME=VALUE, as grow@12=50, not '" + text + "'");
  }
  key.knob = text.substr(0, at);
  key.value = text.substr(eq + 1);
  return key;
}

Interpolation parse_interpolation(const std::string& knob, const std::string& shape) {
  if (shape == "linear") return Interpolation::kLinear;
  if (shape == "smooth") return Interpolation::kSmooth;
  if (shape == "step") return Interpolation::kStep;
  throw UsageError("--interp " + knob + "=" + shape + ": the curve is linear, smooth or step");
}

// A knob is held (--set), keyed (--key) or computed (--expr): one of the three.
void check_animation(const CommandLine& cl) {
  std::set<std::string> held, keyed, computed;
  for (const auto& set : cl.sets) held.insert(set.first);
  for (const TypedKey& key : cl.animation.keys) keyed.insert(key.knob);
  for (const auto& expression : cl.animation.expressions) {
    if (!computed.insert(expression.first).second) {
      throw UsageError("knob " + expression.first + " has two --expr");
    }
  }
  auto conflict = [](const std::set<std::string>& a, const std::set<std::string>& b,
                     const char* a_option, const char* b_option) {
    for (const std::string& knob : a) {
      if (b.count(knob)) {
        throw UsageError("knob " + knob + " has both " + a_option + " and " + b_option +
                         ": a knob takes one of --set, --key and --expr");
      }
    }
  };
  conflict(held, keyed, "--set", "--key");
  conflict(held, computed, "--set", "--expr");
  conflict(keyed, computed, "--key", "--expr");

  std::set<std::pair<std::string, long>> key_frames;
  for (const TypedKey& key : cl.animation.keys) {
    if (!key_frames.insert({key.knob, key.frame}).second) {
      throw UsageError("knob " + key.knob + " has two keys at frame " + std::to_string(key.frame));
    }
  }
  std::set<std::string> shaped;
  for (const auto& interpolation : cl.animation.interpolations) {
    const std::string& knob = interpolation.first;
    if (!keyed.count(knob))
      throw UsageError("--interp " + knob + ": knob " + knob + " has no --key");
    if (!shaped.insert(knob).second) throw UsageError("knob " + knob + " has two --interp");
  }
}

// An argument as a shell would need it typed, so that the command line recorded in a file
// can be run again: bare when it holds only characters no shell treats specially.
std::string shell_quoted(const std::string& arg) {
  const bool plain = !arg.empty() && arg.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "abcdefghijklmnopqrstuvwxyz"
                                         "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return arg;
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

const char* command_help(const std::string& command) {
  if (command == "nodes") return kNodesHelp;
  if (command == "panel") return kPanelHelp;
  if (command == "render") return kRenderHelp;
  return nullptr;
}

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine cl;
  cl.text = "iophost";
  for (int i = 1; i < argc; ++i) cl.text += " " + shell_quoted(argv[i]);
  bool render_options = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool render_option = arg == "--set" || arg == "--key" || arg == "--interp" ||
                               arg == "--expr" || arg == "--threads" || arg == "--frames" ||
                               arg == "--frame" || arg == "--quiet" || arg == "--skip-existing" ||
                               arg == "--frames-in-flight" || arg == "--mask";
    render_options = render_options || render_option;
    if (arg == "--plugin") {
      cl.plugins.push_back(value_of(argc, argv, i));
    } else if (arg == "--set") {
      cl.sets.push_back(knob_and_text(arg, value_of(argc, argv, i), "KNOB=VALUE"));
    } else if (arg == "--key") {
      cl.animation.keys.push_back(parse_key(value_of(argc, argv, i)));
    } else if (arg == "--interp") {
      const auto [knob, shape] = knob_and_text(arg, value_of(argc, argv, i), "KNOB=SHAPE");
      cl.animation.interpolations.emplace_back(knob, parse_interpolation(knob, shape));
    } else if (arg == "--expr") {
      cl.animation.expressions.push_back(
          knob_and_text(arg, value_of(argc, argv, i), "KNOB=EXPRESSION"));
    } else if (arg == "--threads") {
      cl.threads = parse_count(arg, value_of(argc, argv, i), 1024);
    } else if (arg == "--frames-in-flight") {
      cl.frames_in_flight = parse_count(arg, value_of(argc, argv, i), 64);
    } else if (arg == "--frames") {
      cl.frames = FrameList::parse(value_of(argc, argv, i));
    } else if (arg == "--frame") {
      const std::string& text = value_of(argc, argv, i);
      if (!parse_frame_number(text, cl.frame)) {
        throw UsageError("--frame takes a frame number, not '" + text + "'");
      }
      cl.frame_given = true;
    } else if (arg == "--mask") {
      cl.mask = value_of(argc, argv, i);
    } else if (arg == "--quiet") {
      cl.quiet = true;
    } else if (arg == "--skip-existing") {
      cl.skip_existing = true;
    } else if (arg == "--json") {
      cl.json = true;
    } else if (arg == "-v" || arg == "--verbose") {
      cl.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      cl.help_topic = cl.command;
      cl.command = "help";
      return cl;
    } else if (arg == "--version") {
      cl.command = "version";
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (cl.command.empty()) {
      cl.command = arg;
    } else {
      cl.operands.push_back(arg);
    }
  }

  if (cl.command == "help") {
    if (cl.operands.size() > 1) throw UsageError("usage: iophost help [COMMAND]");
    if (!cl.operands.empty()) cl.help_topic = cl.operands[0];
    if (!cl.help_topic.empty() && !command_help(cl.help_topic)) {
      throw UsageError("no help for '" + cl.help_topic + "' (commands: nodes, panel, render)");
    }
    return cl;
  }
  if (cl.command == "version") {
    if (!cl.operands.empty()) throw UsageError("--version takes nothing else but --plugin");
    return cl;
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
    throw UsageError("unknown command '" + cl.command + "' (known: nodes, panel, render, help)");
  }
  if (cl.operands.size() != wanted) {
    static const char* const shapes[] = {"nodes", "panel NODE", "", "render NODE IN OUT"};
    throw UsageError("usage: iophost " + std::string(shapes[wanted]));
  }
  if (cl.command != "render" && render_options) {
    throw UsageError(
        "--set, --key, --interp, --expr, --frames, --frame, --frames-in-flight, --mask, "
        "--threads, --quiet and --skip-existing go with render");
  }
  if (cl.json && cl.command != "panel") throw UsageError("--json goes with panel");
  if (cl.verbose && cl.command != "nodes") throw UsageError("-v goes with nodes");
  if (cl.frames_in_flight && cl.frames.empty()) {
    throw UsageError("--frames-in-flight goes with --frames");
  }
  if (cl.frame_given && !cl.frames.empty()) {
    throw UsageError("--frame N renders one frame and --frames a list: give one of them");
  }
  check_animation(cl);
  return cl;
}

}  // namespace iophost
