// SPDX-License-Identifier: Apache-2.0
#include "command/command_line.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "animation/decimal_number.h"
#include "command/command_help.h"
#include "command/option_table.h"
#include "process/errors.h"
#include "sequence/frame_sequence.h"

namespace iophost {

namespace {

// Turns argv into a CommandLine. Each row of kOptions says how an option is spelled, whether it
// has a value, which commands it goes with and how it is stored. parse_arguments stores options as
// it meets them, and checks operand counts, options that do not suit the command and conflicts
// only after the last argument, because the command may follow its options. Usage lines, help and
// asks_for_json_log read the same table. Errors are thrown as UsageError, to which
// parse_command_line adds the command concerned.
unsigned parse_count(const std::string& option, const std::string& text, long long most) {
  long long n = 0;
  // Zero is refused, so a given --frames-in-flight is always non-zero, which parse_arguments
  // relies on when it tests that field like a flag.
  if (parse_whole_number(text, n) != Parsed::kNumber || n < 1 || n > most) {
    throw UsageError(option + " takes a whole number from 1 to " + std::to_string(most) +
                     ", not '" + text + "'");
  }
  return static_cast<unsigned>(n);
}

// The limit of nine digits keeps a frame within a 32-bit long. On failure frame is left untouched,
// and the caller words the error because only it knows the option.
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
  // The first '=' splits, so an expression may hold more: "grow=frame==3" gives "grow" and
  // "frame==3". An empty name is refused, but an empty rest passes and is left to the code that
  // knows the knob.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw UsageError(option + " takes " + shape + ", not '" + text + "'");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

TypedKey parse_key(const std::string& text) {
  const size_t at = text.find('@');
  // Searched from the '@' on. In grow@12=50 the '@' is at 4 and the '=' at 7, so the frame is the
  // two characters from 5.
  const size_t eq = text.find('=', at == std::string::npos ? 0 : at);
  TypedKey key;
  // Both positions are tested before the frame is cut out, as the arithmetic on them means nothing
  // when one is npos.
  if (at == std::string::npos || at == 0 || eq == std::string::npos ||
      !parse_frame_number(text.substr(at + 1, eq - at - 1), key.frame)) {
    throw UsageError("--key takes KNOB@FRAME=VALUE, as grow@12=50, not '" + text + "'");
  }
  key.knob = text.substr(0, at);
  key.value = text.substr(eq + 1);
  return key;
}

// The match is exact, so "Linear" or an empty shape is refused.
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
    // insert reports false in second when the name is already in the set; the key and --interp
    // checks below find duplicates in the same way.
    if (!computed.insert(expression.first).second) {
      throw UsageError("knob " + expression.first + " has two --expr");
    }
  }
  // The sets are ordered, so of several knobs in conflict the alphabetically first is named,
  // whatever the order typed.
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

  // Keeps the rule of curve_value that no two keys share a frame. The knob is part of the pair, so
  // two knobs may both have a key at frame 12.
  std::set<std::pair<std::string, long>> key_frames;
  for (const TypedKey& key : cl.animation.keys) {
    if (!key_frames.insert({key.knob, key.frame}).second) {
      throw UsageError("knob " + key.knob + " has two keys at frame " + std::to_string(key.frame));
    }
  }
  std::set<std::string> shaped;
  for (const auto& interpolation : cl.animation.interpolations) {
    const std::string& knob = interpolation.first;
    // keyed is complete by now, so --interp may be typed before the --key it shapes.
    if (!keyed.count(knob))
      throw UsageError("--interp " + knob + ": knob " + knob + " has no --key");
    if (!shaped.insert(knob).second) throw UsageError("knob " + knob + " has two --interp");
  }
}

void take_set(CommandLine& cl, const std::string& option, const std::string& value) {
  cl.sets.push_back(knob_and_text(option, value, "KNOB=VALUE"));
}

void take_key(CommandLine& cl, const std::string&, const std::string& value) {
  cl.animation.keys.push_back(parse_key(value));
}

void take_interp(CommandLine& cl, const std::string& option, const std::string& value) {
  const auto [knob, shape] = knob_and_text(option, value, "KNOB=SHAPE");
  cl.animation.interpolations.emplace_back(knob, parse_interpolation(knob, shape));
}

void take_expr(CommandLine& cl, const std::string& option, const std::string& value) {
  cl.animation.expressions.push_back(knob_and_text(option, value, "KNOB=EXPRESSION"));
}

void take_frame(CommandLine& cl, const std::string&, const std::string& value) {
  if (!parse_frame_number(value, cl.frame)) {
    throw UsageError("--frame takes a frame number, not '" + value + "'");
  }
  // Tells a typed --frame 1 from the default of 1, which the checks on --frames and
  // --frames-in-flight need.
  cl.frame_given = true;
}

// Each row holds the names, the placeholder of the value (null for a flag), the commands separated
// by blanks (null for every command), the help text and the function that stores the option. That
// function runs during the walk over the arguments, when the command may still be unknown, so it
// must not depend on cl.command. Help lists the options in this order.
const std::vector<OptionSpec> kOptions = {
    {{"--plugin"},
     "FILE",
     nullptr,
     "load this plug-in module (repeatable), in place of the search of\n"
     "IOPHOST_PLUGIN_PATH and the plugins directory beside iophost",
     [](CommandLine& cl, const std::string&, const std::string& v) { cl.plugins.push_back(v); }},
    {{"-v", "--verbose"},
     nullptr,
     "nodes",
     "also say where iophost looked and what each module registered",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.verbose = true; }},
    {{"--json"},
     nullptr,
     "panel",
     "the same as one JSON document on standard output, nothing else",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.json = true; }},
    {{"--set"},
     "KNOB=VALUE",
     "render view",
     "hold a knob at a value, stored and reported as a user's edit",
     take_set},
    {{"--key"},
     "KNOB@FRAME=VALUE",
     "render view",
     "an animation key; a keyed knob follows its curve",
     take_key},
    {{"--interp"},
     "KNOB=SHAPE",
     "render view",
     "the curve between a knob's keys: linear (default), smooth, step",
     take_interp},
    {{"--expr"},
     "KNOB=EXPRESSION",
     "render view",
     "a value computed from frame, first_frame, last_frame, and the\n"
     "input's width and height, e.g. offset=frame*2",
     take_expr},
    {{"--frames"},
     "LIST",
     "render view",
     "render frames: A-B, A-BxS (every S-th), N, or a list: 1-10,20",
     [](CommandLine& cl, const std::string&, const std::string& v) {
       cl.frames = FrameList::parse(v);
     }},
    {{"--frame"}, "N", "render view", "the frame of a single render (default 1)", take_frame},
    {{"--frame-range"},
     "FIRST-LAST",
     "render view",
     "the shot's first and last frame, which first_frame and last_frame\n"
     "name (default: the first and last of --frames): a farm's chunks\n"
     "give it the whole shot's, so that each renders what one run would",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       // A frame list may also have commas and steps, as in 1-10x2,20, which a range must not, so
       // both are refused before parsing.
       if (v.find(',') != std::string::npos || v.find('x') != std::string::npos) {
         throw UsageError(o + " takes FIRST-LAST, not '" + v + "'");
       }
       try {
         // An error of the list parser is replaced by one that names this option and its form.
         cl.frame_range = FrameList::parse(v);
       } catch (const UsageError&) {
         throw UsageError(o + " takes FIRST-LAST, not '" + v + "'");
       }
     }},
    {{"--allow-gaps"},
     nullptr,
     "render",
     "a frame of IN that is missing (from --frames, or a gap among the\n"
     "frames on disk) is an error before anything renders, unless this\n"
     "renders those there are",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.allow_gaps = true; }},
    {{"--mask"},
     "FILE",
     "render view",
     "the mask input: a picture, or a frame pattern like IN's, whose\n"
     "mask_channel (alpha by default) limits the node's effect",
     [](CommandLine& cl, const std::string&, const std::string& v) { cl.mask = v; }},
    {{"--create-dirs"},
     nullptr,
     "render",
     "make OUT's directories that do not exist",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.create_dirs = true; }},
    {{"--skip-existing"},
     nullptr,
     "render",
     "leave frames whose OUT exists untouched",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.skip_existing = true; }},
    {{"--dry-run"},
     nullptr,
     "render",
     "render nothing: check the command line, the node and every knob's\n"
     "value at every frame, the frame patterns, that every IN is there,\n"
     "the first IN's and the mask's headers and that OUT can take them",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.dry_run = true; }},
    {{"--verify"},
     nullptr,
     "render",
     "render nothing: say which frames' OUT is missing or not complete,\n"
     "and exit 1 if any is",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.verify = true; }},
    {{"--quiet"},
     nullptr,
     "render",
     "no progress bar or per-frame lines; errors are still printed",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.quiet = true; }},
    {{"--log-format"},
     "FORMAT",
     "render",
     "text (default), or json: one JSON object per line on standard\n"
     "error, for a pipeline to read",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       if (v != "text" && v != "json") throw UsageError(o + " takes text or json, not '" + v + "'");
       cl.json_log = v == "json";
     }},
    {{"--threads"},
     "N",
     "render view",
     "threads for everything: decoding, rendering, encoding\n(default one per core)",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       cl.threads = parse_count(o, v, 1024);
     }},
    {{"--frames-in-flight"},
     "N",
     "render",
     "frames read, rendered and written at once (default: as the\nthreads and the memory allow)",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       cl.frames_in_flight = parse_count(o, v, 64);
     }},
    {{"--port"},
     "N",
     "view",
     "serve the page on this port of 127.0.0.1 (default: a free one)",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       cl.port = parse_count(o, v, 65535);
     }},
    {{"--range"},
     nullptr,
     "frames",
     "print the list's first and last frame, FIRST-LAST, instead of its chunks",
     [](CommandLine& cl, const std::string&, const std::string&) { cl.range = true; }},
    {{"--chunk"},
     "N",
     "frames",
     "at most N frames a chunk (default 10)",
     [](CommandLine& cl, const std::string& o, const std::string& v) {
       cl.chunk = parse_count(o, v, 1000000000);
     }},
};

// NODE, IN and OUT: the operands each command takes.
const struct {
  const char* command;
  // The exact number: parse_arguments refuses fewer as well as more.
  size_t count;
  // Starts with its own blank, so that command_usage can append it straight to the command.
  const char* names;
} kOperands[] = {{"nodes", 0, ""},
                 {"panel", 1, " NODE"},
                 {"render", 3, " NODE IN OUT"},
                 {"frames", 1, " LIST"},
                 {"view", 2, " NODE IN"}};

}  // namespace

// An argument as a shell would need it typed, so that the command line recorded in a file
// can be run again: bare when it holds only characters no shell treats specially.
std::string shell_quoted(const std::string& arg) {
  // An empty argument counts as not plain: left bare it would vanish from the line, so it is
  // written as ''.
  const bool plain = !arg.empty() && arg.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "abcdefghijklmnopqrstuvwxyz"
                                         "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return arg;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool goes_with(const OptionSpec& option, const std::string& command) {
  if (!option.command) return true;
  // Blanks around both texts make only whole words match: "render view" goes with view, but
  // "frame" does not match "frames".
  const std::string commands = std::string(" ") + option.command + " ";
  return commands.find(" " + command + " ") != std::string::npos;
}

std::string commands_of(const OptionSpec& option) {
  // The list must not be null. The call in parse_arguments keeps to that, since goes_with accepts
  // an option without a list for every command.
  std::string text = option.command;
  const size_t space = text.find(' ');
  // Turns "render view" into "render or view". Only the first blank is replaced, so it suits lists
  // of one or two commands, as in the table.
  return space == std::string::npos ? text : text.replace(space, 1, " or ");
}

const std::vector<OptionSpec>& option_table() {
  return kOptions;
}

// Names match in full, with neither abbreviations nor an attached value: "--port=80" is not found
// and ends as an unknown option. The pointer is to a row of the constant table and stays valid.
const OptionSpec* find_option(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    for (const std::string& n : option.names) {
      if (n == name) return &option;
    }
  }
  return nullptr;
}

std::string command_usage(const std::string& command) {
  for (const auto& operands : kOperands) {
    if (command != operands.command) continue;
    std::string usage = command + operands.names;
    std::vector<const OptionSpec*> own;
    for (const OptionSpec& option : kOptions) {
      // Options that go with every command are left out here; the help texts write --plugin before
      // the command.
      if (option.command && goes_with(option, command)) own.push_back(&option);
    }
    // More than three would make the line too long to read. frames has two and gives "frames LIST
    // [--range] [--chunk N]", while render ends in "[OPTION]...".
    if (own.size() > 3) return usage + " [OPTION]...";
    for (const OptionSpec* option : own) {
      usage += " [" + option->names.front() +
               (option->value ? std::string(" ") + option->value : "") + "]";
    }
    return usage;
  }
  // Parsing also takes an empty usage as the sign of an unknown command.
  return "";
}

namespace {

// Fills the caller's cl rather than one of its own, so that after a throw parse_command_line can
// still see which command was being read.
CommandLine parse_arguments(int argc, char** argv, CommandLine& cl) {
  cl.text = "iophost";
  for (int i = 1; i < argc; ++i) cl.text += " " + shell_quoted(argv[i]);
  // Whether an option suits the command is checked after the loop, as in "--json panel NODE" the
  // option comes first.
  std::vector<std::pair<const OptionSpec*, std::string>> given;  // and the name it was given by
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionSpec* option = options_ended ? nullptr : find_option(arg);
    if (option) {
      std::string value;
      if (option->value) {
        // The next argument is the value whatever it looks like, so "--frame -5" works and even
        // "--" can be a value.
        if (i + 1 >= argc) throw UsageError(arg + " takes " + option->value);
        value = argv[++i];
      }
      option->take(cl, arg, value);
      given.emplace_back(option, arg);
    } else if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && (arg == "--help" || arg == "-h")) {
      // The topic is saved before command is overwritten; it is empty when --help comes before any
      // command. The return skips the remaining arguments and the checks below.
      cl.help_topic = cl.command;
      cl.command = "help";
      return cl;
    } else if (!options_ended && arg == "--version") {
      // The walk goes on, so a --plugin after it still counts, and a further word becomes an
      // operand that is refused below.
      cl.command = "version";
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-' &&
               !(cl.command == "frames" && std::isdigit(static_cast<unsigned char>(arg[1])))) {
      // The frames command's LIST may start with a negative frame, as in -5--1.
      throw UsageError("unknown option " + arg);
    } else if (cl.command.empty()) {
      cl.command = arg;
    } else {
      // A lone "-" also ends here or as the command, as do arguments after "--" that start with a
      // minus.
      cl.operands.push_back(arg);
    }
  }

  // help and version have no row in kOperands, so they must return before the test for an unknown
  // command.
  if (cl.command == "help") {
    if (cl.operands.size() > 1) throw UsageError("usage: iophost help [COMMAND or NODE]");
    if (!cl.operands.empty()) cl.help_topic = cl.operands[0];
    return cl;  // a topic that is no command may be a node class, known once plug-ins load
  }
  if (cl.command == "version") {
    if (!cl.operands.empty()) throw UsageError("--version takes nothing else but --plugin");
    return cl;
  }
  const std::string usage = command_usage(cl.command);
  // Has to precede the next test, because an empty command has an empty usage too and would be
  // reported as unknown.
  if (cl.command.empty()) throw UsageError("no command given");
  if (usage.empty()) {
    throw UsageError("unknown command '" + cl.command +
                     "' (known: nodes, panel, render, view, frames, help)");
  }
  for (const auto& operands : kOperands) {
    if (cl.command == operands.command && cl.operands.size() != operands.count) {
      throw UsageError("usage: iophost " + usage);
    }
  }
  for (const auto& [option, name] : given) {
    // Stands before the general check, which would refuse --json as well but could not point to
    // --log-format.
    if (name == "--json" && cl.command == "render") {
      throw UsageError("--json goes with panel; a render logs JSON lines with --log-format json");
    }
    if (!goes_with(*option, cl.command)) {
      throw UsageError(name + " goes with " + commands_of(*option) + ", not " + cl.command);
    }
  }
  // A sequence's frames are those of --frames, or those of a pattern IN found on disk.
  const bool found_on_disk =
      cl.command == "render" && cl.operands.size() > 1 && has_frame_pattern(cl.operands[1]);
  // With neither --frames nor --frame, a pattern in IN makes the run a sequence. --frame asks for
  // a single frame even then, so the option is refused.
  if (cl.frames_in_flight && cl.frames.empty() && (cl.frame_given || !found_on_disk)) {
    throw UsageError(
        "--frames-in-flight goes with a sequence: --frames, or a frame pattern in IN whose "
        "frames are on disk");
  }
  if (cl.frame_given && !cl.frames.empty()) {
    throw UsageError("--frame N renders one frame and --frames a list: give one of them");
  }
  // Runs last, when all options are stored, so the order in which they were typed does not matter.
  check_animation(cl);
  return cl;
}

}  // namespace

// Scans argv without storing or checking values, so it can answer even for a command line that
// parse_command_line refuses. The loop stops one short of the end, since an option in last place
// has no value after it.
bool asks_for_json_log(int argc, char** argv) {
  for (int i = 1; i + 1 < argc && std::string(argv[i]) != "--"; ++i) {
    const OptionSpec* option = find_option(argv[i]);
    if (option && std::string(argv[i]) == "--log-format") return std::string(argv[i + 1]) == "json";
    // In "--set --log-format json" the second word is the value of --set; skipping it keeps it
    // from being taken for the option.
    if (option && option->value) ++i;  // a value, even one that reads like an option
  }
  return false;
}

CommandLine parse_command_line(int argc, char** argv) {
  // Declared outside the try so that the handler can read the command found before the error.
  CommandLine cl;
  try {
    return parse_arguments(argc, argv, cl);
  } catch (const UsageError& e) {
    // Told with the help of the command it was for, when there is one.
    if (!e.command.empty() || cl.command == "help") throw;
    // When no command had been read yet, cl.command is empty and the error goes out without one.
    throw UsageError(e.what(), cl.command);
  }
}

}  // namespace iophost
