// SPDX-License-Identifier: Apache-2.0
#include "command/command_help.h"

#include <algorithm>

#include "command/option_table.h"

namespace iophost {

namespace {

// Builds the help texts as strings, from a constant table of prose about the commands and from the
// option table that is kept elsewhere. The general help walks the whole prose table for one row
// per command, then packs the names of render's options into lines. A command's own help looks up
// one entry and sets the options that go with it between its description and its footer. Both take
// the usage line from command_usage() and lay out their rows with columns(), and both return text
// without a final newline. Nothing is printed or changed here, so the calls may come in any order.
struct CommandText {
  const char* command;
  const char* summary;  // for the general help
  const char* about;    // for the command's own
  // Goes after the options; null when there is nothing to add.
  const char* footer;
};

// The order here is the order of the rows in the general help. Only the footer may be null: the
// other texts are appended to strings unchecked. Each command must be spelled as command_usage()
// and goes_with() expect it, since its name is passed to them.
const CommandText kCommands[] = {
    {"nodes", "the registered node classes (-v: which module has each)",
     "Lists the node classes that the plug-in modules register, one per line.", nullptr},
    {"panel", "the knobs of a node's panel",
     "Shows the knobs of a node's panel, line by line: name, label, kind, range, whether it is\n"
     "enabled, and its tooltip; then the knobs the host gives every node.",
     nullptr},
    {"render", "render IN through a node into OUT",
     "Renders every part of IN through a new node of class NODE into OUT, which is replaced\n"
     "only once it is complete. Its format follows its extension.",
     "Values: an integer (-12), a float (0.5, 1e-3), a boolean (true/false, on/off, 1/0) or a\n"
     "colour (one number for all four components, or four separated by commas: 1,0.5,0,1).\n"
     "Numbers are decimal, with nothing around them. A knob takes one of --set, --key, --expr.\n"
     "In IN and OUT, #### is the frame number in four digits (one # per digit), as is %04d.\n"
     "Options end at --: what follows is NODE, IN and OUT, even when it starts with '-'.\n"
     "Exit status: 0 every OUT complete; 1 the run failed (a file, a disk, memory, a node's\n"
     "own error); 2 the command line cannot work (its syntax, an unknown option, node class or\n"
     "knob, a value of the wrong kind, a bad frame list or expression) or a module cannot\n"
     "work as built (a symbol nothing defines, a knob named like the host's); 128 + N\n"
     "stopped by signal N."},
    {"view", "the node's panel and a live viewer, in a browser",
     "Loads the modules as render does, builds a node of class NODE with the settings given and\n"
     "serves one page on 127.0.0.1: the node's panel beside a viewer of OUT, redrawn as knobs\n"
     "change, with IN to compare, each pixel's values, the frames to scrub and the render command\n"
     "line that gives what is shown. It prints the page's address, with a token that every\n"
     "request needs, and serves until interrupted (Ctrl-C: status 130).",
     "The page's interface, JSON under /api/ (each request with ?token=TOKEN, else 403):\n"
     "  GET  /api/panel?frame=N          the panel as panel --json, with values, states, keys\n"
     "  POST /api/knobs?frame=N          {\"KNOB\": value, ...} stored as --set (a keyed knob:\n"
     "                                   its key at N); the panel\n"
     "  POST /api/keys?frame=N           {\"KNOB\": true|false, ...} a key at N set or removed\n"
     "  GET  /api/frame?frame=N&scale=S&which=out|in|mask[&channel=C][&exposure=STOPS]\n"
     "       [&gamma=G][&display=D&view=V]   a PNG for display, through the colour config\n"
     "  GET  /api/colour                 the colour configuration's displays and views\n"
     "  GET  /api/pixel?frame=N&x=X&y=Y  IN's and OUT's samples there (file coordinates)\n"
     "  GET  /api/picture?frame=N        the frames, windows, channels, aspect, colour space\n"
     "  GET  /api/changes[?since=C]      the count of changes, once it is not C (25 s at most)\n"
     "  GET  /api/command                the iophost render command line of what is shown"},
    {"frames", "a frame list cut into chunks, for a farm's tasks",
     "Prints the frames of LIST (as --frames takes it) in chunks of at most N frames, in the\n"
     "order listed, one frame list per line: the --frames of each task of a render farm.",
     nullptr},
};

// Matches the exact spelling and returns a pointer into the constant table, which stays valid for
// the whole run. Null for any other word, "help" and "version" included, as they have no entry.
const CommandText* find_command(const std::string& command) {
  for (const CommandText& c : kCommands) {
    if (command == c.command) return &c;
  }
  return nullptr;
}

// Joins the names with commas and adds what the option takes, if anything: names "-v" and
// "--verbose" with a null value give "-v, --verbose".
std::string option_text(const OptionSpec& option) {
  std::string text;
  for (const std::string& name : option.names) text += (text.empty() ? "" : ", ") + name;
  return option.value ? text + " " + option.value : text;
}

// Two columns: the first `width` wide, the second's further lines indented to it.
std::string columns(const std::string& left, const std::string& right, size_t width) {
  std::string line = "  " + left;
  // Keeps at least two spaces between the columns: at a width of 37, a left text of up to 33
  // characters shares its line with the right one, and a longer one pushes it to the next line.
  // The test also keeps the unsigned subtraction below from wrapping around.
  if (line.size() + 2 > width) {
    line += "\n" + std::string(width, ' ');
  } else {
    line += std::string(width - line.size(), ' ');
  }
  for (char c : right) line += c == '\n' ? "\n" + std::string(width, ' ') : std::string(1, c);
  return line + "\n";
}

}  // namespace

std::string general_help() {
  std::string text = "usage: iophost [--plugin FILE]... COMMAND ...\n";
  for (const CommandText& c : kCommands) {
    text += columns("iophost " + command_usage(c.command), c.summary, 37);
  }
  // This row and the next are written out because the table has no entry for them.
  text += columns("iophost help COMMAND|NODE",
                  "what a command takes (also: COMMAND --help), or a node's help", 37);
  text += columns("iophost --version", "the versions of iophost and of each module loaded", 37);
  std::string line = "render's options:";
  for (const OptionSpec& option : option_table()) {
    // A null command means the option goes with any command; such options are left out, so that
    // the list holds those tied to render.
    if (!option.command || !goes_with(option, "render")) continue;
    // Counts the space put before the name, so a line stays within 90 characters. Only the last of
    // an option's names is shown, and each option must have at least one.
    if (line.size() + option.names.back().size() + 1 > 90) {
      text += line + "\n";
      line = " ";
    }
    line += " " + option.names.back();
  }
  // The loop writes a line out only when the next name does not fit, so the last one is still
  // pending here.
  return text + line +
         "\n  (iophost help render says what each takes)\n"
         "Plug-ins: each --plugin FILE, else the directories of IOPHOST_PLUGIN_PATH, else the\n"
         "plugins directory beside iophost.";
}

std::string command_help(const std::string& command) {
  const CommandText* c = find_command(command);
  if (!c) return "";
  std::vector<const OptionSpec*> options;
  size_t width = 0;
  // A first pass finds the widest option before any row is laid out, so that all the help texts
  // start in the same column.
  for (const OptionSpec& option : option_table()) {
    if (!goes_with(option, command)) continue;
    // Points into the table itself, so `option` has to stay a reference: the address of a copy
    // would dangle after each turn of the loop.
    options.push_back(&option);
    // Two spaces of indent and three of gap: a longest text of 20 characters gives a width of 25,
    // so no row here has to break after its left column.
    width = std::max(width, option_text(option).size() + 5);
  }
  std::string text =
      "usage: iophost [--plugin FILE]... " + command_usage(command) + "\n" + c->about + "\n";
  for (const OptionSpec* option : options)
    text += columns(option_text(*option), option->help, width);
  // Each row ends with a newline but the footers do not, so the loop below trims the end to make
  // both cases finish alike.
  if (c->footer) text += c->footer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace iophost
