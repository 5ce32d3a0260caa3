// SPDX-License-Identifier: Apache-2.0
// iophost nodes, panel, help and --version, and where iophost finds its plug-ins.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "iophost_run.h"
#include "slatfall_credit.h"

namespace iophost_test {
namespace {

// Runs the built iophost program and compares its exit status, standard output and standard error
// with expected text. The plug-in tests mostly lay out a scratch directory of compiled modules,
// point IOPHOST_PLUGIN_PATH or --plugin at it, and read back what was listed, skipped or warned
// of. The panel tests check one node's knobs as JSON and as text, and the last tests check which
// libraries iophost and its renderers pull in. The tests share no state, so they can run in any
// order. Many expectations are whole outputs, so rewording a message or adding a knob means
// changing the strings here too.
TEST(NodesCommand, FindsThePluginsOfItsOwnBuildTree) {
  // An inherited IOPHOST_PLUGIN_PATH would replace the default search, so env -u takes it out of
  // the environment.
  const RunResult run = iophost({"nodes"}, "env -u IOPHOST_PLUGIN_PATH");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Slatfall\n");
}

TEST(NodesCommand, SearchesThePluginPathAndTheGivenFiles) {
  ScratchDir empty;
  // A directory without modules gives an empty listing, not a line that says so.
  EXPECT_EQ(iophost({"nodes"}, "IOPHOST_PLUGIN_PATH=" + (empty / "")).out, "");
  // The missing first directory must not stop the search before it reaches the second.
  EXPECT_EQ(
      iophost({"nodes"}, std::string("IOPHOST_PLUGIN_PATH=/nonexistent:") + SLATFALL_PLUGIN_DIR)
          .out,
      "Slatfall\n");
  // --plugin, before or after the command word, in place of the search.
  EXPECT_EQ(iophost({"--plugin", SLATFALL_MODULE, "nodes"}, "IOPHOST_PLUGIN_PATH=/nonexistent").out,
            "Slatfall\n");
  EXPECT_EQ(iophost({"nodes", "--plugin", SLATFALL_MODULE}).out, "Slatfall\n");
}

TEST(NodesCommand, SaysWhatEachModuleRegisteredAndWhereItLooked) {
  // A std::string, so that the expected text can be joined with +, which two string literals do
  // not allow.
  const std::string module = SLATFALL_MODULE;
  RunResult run =
      iophost({"nodes", "-v"}, std::string("IOPHOST_PLUGIN_PATH=") + SLATFALL_PLUGIN_DIR);
  EXPECT_EQ(run.status, 0) << run.err;
  // Equality with the whole output also demands that the plug-in directory yields this one module
  // and no skipped file.
  EXPECT_EQ(run.out, std::string("plug-ins from the directories of IOPHOST_PLUGIN_PATH:\n  ") +
                         SLATFALL_PLUGIN_DIR + "\n" + module +
                         " (VERSION " SLATFALL_VERSION "): Slatfall\n");

  // A directory of the path that does not exist is said, and warned of.
  run = iophost({"nodes", "-v"},
                std::string("IOPHOST_PLUGIN_PATH=/nonexistent:") + SLATFALL_PLUGIN_DIR);
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the text before the first mention of the real directory is compared, so what follows may
  // change. If that directory were not named at all, find would give npos, substr the whole
  // output, and the comparison would fail.
  EXPECT_EQ(run.out.substr(0, run.out.find(SLATFALL_PLUGIN_DIR)),
            "plug-ins from the directories of IOPHOST_PLUGIN_PATH:\n  /nonexistent (does not "
            "exist)\n  ");
  EXPECT_NE(run.err.find("iophost: warning: plug-in directory /nonexistent does not exist\n"),
            std::string::npos)
      << run.err;

  run = iophost({"--plugin", module, "--plugin", module, "--version"});
  EXPECT_EQ(run.status, 0) << run.err;  // one module, given twice, is loaded once
  // A module loaded twice would add a second module line, so equality is what shows the two
  // --plugin options became one.
  EXPECT_EQ(run.out, "iophost " SLATFALL_VERSION "\n" + module + " VERSION " SLATFALL_VERSION "\n");
}

// A directory of the plug-in path may hold other libraries: they are never loaded, since
// loading runs their code (this one's ends the process, as if all had gone well).
TEST(NodesCommand, LoadsOnlyTheModulesOfADirectoryThatExportVersion) {
  // All four files end in .so, so the suffix cannot be what tells the module from the rest:
  // iophost has to look inside each.
  ScratchDir dir;
  std::filesystem::copy_file(SLATFALL_MODULE, dir / "Slatfall.so");
  std::filesystem::copy_file(EXITS_AT_LOAD, dir / "exits.so");
  std::filesystem::copy_file(IOPHOST_PROGRAM, dir / "program.so");  // an executable
  write_bytes(dir / "notes.so", "not a library\n");
  const std::string path = "IOPHOST_PLUGIN_PATH=" + (dir / "");
  RunResult run = iophost({"nodes", "-v"}, path);
  // Status 0 proves little here, since exits.so would also end the process with success. The
  // checks of the output below show that the listing ran to its end.
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* skipped : {"exits.so", "notes.so", "program.so"}) {
    EXPECT_NE(run.out.find("skipped " + (dir / skipped) + ": it exports no VERSION"),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(run.out.find((dir / "Slatfall.so") + " (VERSION " SLATFALL_VERSION "): Slatfall\n"),
            std::string::npos)
      << run.out;

  // The same directory must serve a render too, where the class has to be found among the files
  // that are skipped.
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(8, 6, 3, OIIO::TypeHalf));
  run = iophost({"render", "Slatfall", dir / "in.exr", dir / "out.exr"}, path);
  EXPECT_EQ(run.status, 0) << run.err;
  // An output file that can be read back shows the render really happened, which status 0 alone
  // would not.
  EXPECT_EQ(read_headers(dir / "out.exr").size(), 1u);
}

// A module without VERSION works as --plugin gives it, and vanishes from a plug-in directory:
// both are said where they happen.
TEST(NodesCommand, AModuleWithoutVersionIsWarnedOfAndNamedWhereItsClassIsMissing) {
  ScratchDir dir;
  // The file is named Pass.so but its class is PassesThrough, so the name listed below comes from
  // what the module registered and not from its file.
  std::filesystem::copy_file(FAILS_AT_LOAD, dir / "Pass.so");
  RunResult run = iophost({"--plugin", dir / "Pass.so", "nodes"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PassesThrough\n");
  // The whole of standard error is compared: this warning and nothing else.
  EXPECT_EQ(run.err, "iophost: warning: plug-in " + (dir / "Pass.so") +
                         " exports no VERSION: loaded since --plugin names it, but a plug-in "
                         "directory would skip it\n");

  // The same module is now reached through the directory search, which leaves it out, so the class
  // it would register is unknown.
  run = iophost({"render", "PassesThrough", "IN", "OUT"}, "IOPHOST_PLUGIN_PATH=" + (dir / ""));
  // Status 2 marks a request that names something unknown, as for an unknown help topic; a render
  // that cannot be carried out for want of its renderer ends with 1.
  EXPECT_EQ(run.status, 2);
  // The list of known classes reads (none) because the only module in the directory was skipped;
  // the message has to name that module, or the user could not tell why.
  EXPECT_NE(
      run.err.find("unknown node class 'PassesThrough' (known: (none)); looked in " + (dir / "") +
                   "; skipped " + (dir / "Pass.so") + ", which exports no VERSION"),
      std::string::npos)
      << run.err;
}

// A module of the plug-in path that its user cannot read is skipped with its reason, not as
// one that exports no VERSION. As root, as CI runs, the user is nobody.
TEST(NodesCommand, AnUnreadableModuleIsNamedWithItsReason) {
  // Permission bits do not stop root from reading a file, so the run has to be made as an ordinary
  // user for the refusal to occur.
  const OrdinaryUser user;
  ScratchDir dir;
  std::filesystem::copy_file(SLATFALL_MODULE, dir / "Locked.so");
  // With no bits set, even the file's owner is refused.
  std::filesystem::permissions(dir / "Locked.so", std::filesystem::perms::none);
  user.give(dir / "");
  // The user's prefix follows the variable, so the variable is already set for whatever the prefix
  // starts. The third argument names the program to run in place of the usual one.
  const RunResult run = iophost(
      {"nodes", "-v"}, "IOPHOST_PLUGIN_PATH=" + (dir / "") + " " + user.prefix(), user.program());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("iophost: warning: skipping plug-in " + (dir / "Locked.so") +
                         ": cannot read it: Permission denied\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("exports no VERSION"), std::string::npos) << run.out;
}

// A module of the plug-in path that cannot load is skipped with the loader's reason, its path
// named once.
TEST(NodesCommand, AModuleThatCannotLoadIsSkippedWithItsReason) {
  ScratchDir dir;
  std::filesystem::copy_file(UNDEFINED_SYMBOL, dir / "Needy.so");
  const RunResult run = iophost({"nodes"}, "IOPHOST_PLUGIN_PATH=" + (dir / ""));
  // The loader's own message starts with the module's path and gives the symbol in its mangled
  // form. Exact equality therefore checks that the path is not repeated and that the symbol is
  // shown as C++ source would write it.
  EXPECT_EQ(run.err, "iophost: warning: skipping plug-in " + (dir / "Needy.so") +
                         ": undefined symbol: studio::never_defined(int)\n");
}

// Of the build tree's and the install tree's plug-in directories one is missing as a rule.
TEST(NodesCommand, WarnsOfNoMissingDirectoryOfTheOtherLayout) {
  const RunResult run = iophost({"nodes", "-v"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The missing directory is still listed under -v, but standard error stays empty. A missing
  // directory that the user named in IOPHOST_PLUGIN_PATH is warned of instead.
  EXPECT_NE(run.out.find("(does not exist)"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// A copy at another path counts as a second module, unlike one path given twice, so both are
// loaded and their classes collide.
TEST(NodesCommand, WarnsOfAClassThatTwoModulesRegister) {
  ScratchDir dir;
  std::filesystem::copy_file(SLATFALL_MODULE, dir / "Slatfall.so");
  const RunResult run =
      iophost({"--plugin", SLATFALL_MODULE, "--plugin", dir / "Slatfall.so", "nodes"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Slatfall\n");
  // The order of the --plugin options decides which module wins, and the warning names them in
  // that order.
  EXPECT_EQ(run.err, std::string("iophost: warning: node class Slatfall is registered by ") +
                         SLATFALL_MODULE + " and by " + (dir / "Slatfall.so") +
                         "; the first is used\n");
}

TEST(HelpCommand, DescribesEachCommand) {
  const struct {
    std::vector<std::string> args;
    // A piece of text that standard output must contain. Only a telling fragment is held, so the
    // rest of a help text can be reworded freely; the fragment for Slatfall spans line breaks to
    // pin down how its HTML becomes plain lines.
    const char* holds;
  } cases[] = {
      {{"help", "render"}, "--set KNOB=VALUE"},
      {{"render", "--help"}, "Values: an integer (-12)"},
      {{"help", "panel"}, "--json"},
      {{"nodes", "--help"}, "-v, --verbose"},
      {{"help", "frames"}, "--chunk N"},
      {{"help", "view"}, "--port N"},
      {{"view", "--help"}, "POST /api/knobs"},
      {{"--help"}, "iophost help COMMAND"},
      {{"--help"}, "--frames-in-flight"},  // the general help names every option of render
      // A node's help, which hosts show as HTML, as text.
      {{"help", "Slatfall"},
       "image.\n\nAuthor: " SLATFALL_CREDIT_AUTHOR "\nVersion: " SLATFALL_VERSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult run = iophost(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.holds), std::string::npos) << run.out;
  }
  // The two spellings must print the same text, not merely both hold the fragment.
  EXPECT_EQ(iophost({"help", "render"}).out, iophost({"render", "--help"}).out);
  const RunResult unknown = iophost({"help", "draw"});
  EXPECT_EQ(unknown.status, 2);
  // The word after help may be a command or a node class, so the error offers both lists. A new
  // command has to be added to this string.
  EXPECT_NE(unknown.err.find(
                "'draw' (commands: nodes, panel, render, view, frames; node classes: Slatfall)"),
            std::string::npos)
      << unknown.err;
}

TEST(PanelCommand, JsonHoldsTheKnobsAlone) {
  const RunResult run = iophost({"panel", "Slatfall", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json panel = nlohmann::json::parse(run.out);  // throws on anything else
  // Fatal, because the loop below indexes ten entries.
  ASSERT_EQ(panel.size(), 10u);
  const struct {
    int line;
    const char* name;
    // Held as JSON because it can be null: color has no label, which is not the same as an empty
    // one.
    nlohmann::json label;
    const char* kind;
    // Null for a knob without a range, otherwise an object with min, max and whether the limits
    // are enforced.
    nlohmann::json range;
    // Only grow starts disabled: it needs even_distribution off, and that knob defaults to true.
    bool enabled;
  } expected[] = {
      {1, "color", nullptr, "color", {{"min", 0.0}, {"max", 4.0}, {"enforced", false}}, true},
      {2, "size", "size", "int", nullptr, true},
      {2, "grow", "grow", "float", {{"min", 0.0}, {"max", 100.0}, {"enforced", false}}, false},
      {2, "offset", "offset", "int", {{"min", 0.0}, {"max", 10.0}, {"enforced", false}}, true},
      {3, "reverse", "reverse", "bool", nullptr, true},
      {3, "even_distribution", "even distribution", "bool", nullptr, true},
      {4, "channels", "channels", "channels", nullptr, true},
      {5, "mask_channel", "mask", "channel", nullptr, true},
      {5, "invert_mask", "invert", "bool", nullptr, true},
      {6, "mix", "mix", "float", {{"min", 0.0}, {"max", 1.0}, {"enforced", false}}, true},
  };
  // In the order of expected. Defaults are JSON strings whatever the knob's kind, so size gives
  // "5" and not the number 5.
  const char* const defaults[] = {"0,0,0,0", "5",   "0",    "0",     "true",
                                  "true",    "all", "none", "false", "1"};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Entries 0 to 5, color to even_distribution, are the node's own; from entry 6, channels, they
    // are the host's. A knob added to the node moves this boundary.
    EXPECT_EQ(panel[i].at("host"), i >= 6);
    EXPECT_EQ(panel[i].at("default"), defaults[i]);
    const nlohmann::json& k = panel[i];
    EXPECT_EQ(k.at("line"), expected[i].line);
    EXPECT_EQ(k.at("name"), expected[i].name);
    EXPECT_EQ(k.at("label"), expected[i].label);
    EXPECT_EQ(k.at("kind"), expected[i].kind);
    EXPECT_EQ(k.at("range"), expected[i].range);
    EXPECT_EQ(k.at("enabled"), expected[i].enabled);
    // Also fails if the tooltip is not a string, since get would then throw.
    EXPECT_FALSE(k.at("tooltip").get<std::string>().empty());
  }
  EXPECT_EQ(panel[1].at("tooltip"), "The size of the blinds.");
  // The banner the node prints went to standard error.
  EXPECT_NE(run.err.find("Slatfall (" SLATFALL_VERSION ")"), std::string::npos);
}

// The node's banner line, then the panel, knob by knob on its line.
TEST(PanelCommand, TextShowsEachKnobOnItsLine) {
  const RunResult run = iophost({"panel", "Slatfall"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Here the banner is on standard output, where the JSON form keeps it out. Spacing counts: names
  // are padded to 19 columns, two more than even_distribution takes. The literals are cut to fit
  // the source, so only a \n ends a line of output.
  EXPECT_EQ(run.out,
            "Slatfall (" SLATFALL_VERSION ") " SLATFALL_CREDIT_AUTHOR ", " SLATFALL_CREDIT_WEB
            "\n"
            "line 1\n"
            "  color              label (none)               color    range 0 to 4, not enforced   "
            "  enabled  default 0,0,0,0\n"
            "      Color to assign to the blinds\n"
            "line 2\n"
            "  size               label \"size\"               int      no range                   "
            "    enabled  default 5\n"
            "      The size of the blinds.\n"
            "  grow               label \"grow\"               float    range 0 to 100, not "
            "enforced   disabled default 0\n"
            "      Grow the blinds by an additional value. Must be in non even distribution mode.\n"
            "  offset             label \"offset\"             int      range 0 to 10, not "
            "enforced    enabled  default 0\n"
            "      Offset the blinds by the given value.\n"
            "line 3\n"
            "  reverse            label \"reverse\"            bool     no range                   "
            "    enabled  default true\n"
            "      Reverse the sections between image and blinds.\n"
            "  even_distribution  label \"even distribution\"  bool     no range                   "
            "    enabled  default true\n"
            "      If turned on, the distance between blind and underlying image stays the same. "
            "If turned off, you can use the grow slider to change the size of the blinds. Use the "
            "reverse checkbox to reverse the image and blinds.\n"
            "the host's knobs, which every node has:\n"
            "line 4\n"
            "  channels           label \"channels\"           channels no range                   "
            "    enabled  default all\n"
            "      The channels the node may change; the others pass through untouched.\n"
            "line 5\n"
            "  mask_channel       label \"mask\"               channel  no range                   "
            "    enabled  default none\n"
            "      The channel of the mask input that limits the effect; its alpha when none.\n"
            "  invert_mask        label \"invert\"             bool     no range                   "
            "    enabled  default false\n"
            "      Use one minus the mask.\n"
            "line 6\n"
            "  mix                label \"mix\"                float    range 0 to 1, not enforced "
            "    enabled  default 1\n"
            "      How much of the node's result is in the output: 0 the input, 1 the result.\n");
}

}  // namespace
}  // namespace iophost_test

namespace iophost_test {
namespace {

// iophost answers every command that reads no picture without the image library, and hands a
// render to iophost-render beside it: without that, a render is one line.
TEST(RendererProgram, IophostLoadsNoImageLibraryAndHandsRendersOver) {
  std::string needed;  // the libraries the dynamic section names
  // Reads the program's dynamic section without running it. It names the libraries iophost links
  // directly, not those that they load in turn.
  FILE* readelf = popen((std::string("readelf -d ") + IOPHOST_PROGRAM).c_str(), "r");
  ASSERT_NE(readelf, nullptr);
  char line[512];
  while (fgets(line, sizeof line, readelf)) needed += line;
  // A readelf that is missing or fails would leave the text empty, and the checks for absent
  // libraries would then pass without having looked at anything.
  ASSERT_EQ(pclose(readelf), 0);
  EXPECT_NE(needed.find("libDDImage.so"), std::string::npos) << needed;
  for (const char* library : {"OpenImageIO", "muparser", "microhttpd"}) {
    // The search covers the whole dump, not just its list of libraries, so a library search path
    // holding one of these words would fail as well.
    EXPECT_EQ(needed.find(library), std::string::npos) << library << "\n" << needed;
  }
  ScratchDir dir;
  // Copied by itself, iophost has neither a renderer beside it nor a libexec directory next to its
  // own. copy_file carries the permissions over, so the copy can be run.
  std::filesystem::copy_file(IOPHOST_PROGRAM, dir / "iophost");
  const RunResult alone =
      iophost({"--plugin", SLATFALL_MODULE, "render", "Slatfall", "in.exr", "out.exr"}, "",
              dir / "iophost");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err,
            "iophost: error: cannot render: iophost-render, which renders for iophost, is neither "
            "beside it nor in ../libexec/iophost/ (reinstall iophost)\n");
  const RunResult version =
      iophost({"--plugin", SLATFALL_MODULE, "--version"}, "", dir / "iophost");
  EXPECT_EQ(version.status, 0) << version.err;  // the commands that read no picture still work
}

// A render whose every file is EXR goes to iophost-render-exr, which never loads the image
// library; one with any other file to iophost-render. The loader's own record says which
// libraries each run mapped.
TEST(RendererProgram, ARenderOfExrFilesAloneNeverLoadsTheImageLibrary) {
  ScratchDir dir;
  const OIIO::ImageSpec spec(16, 8, 3, OIIO::TypeHalf);
  write_test_picture(dir / "in.exr", spec);
  // Four channels, so that there is an alpha: with no mask channel chosen, the mask is taken from
  // it.
  write_test_picture(dir / "mask.exr", OIIO::ImageSpec(16, 8, 4, OIIO::TypeHalf));
  // Serves both as an input and as a mask, to show that either one alone calls for the image
  // library.
  write_test_picture(dir / "in.tif", OIIO::ImageSpec(16, 8, 4, OIIO::TypeUInt16));
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool image_library;
  } cases[] = {
      {"EXR to EXR", {"render", "Slatfall", dir / "in.exr", dir / "a.exr"}, false},
      {"an EXR mask",
       {"render", "Slatfall", dir / "in.exr", dir / "b.exr", "--mask", dir / "mask.exr"},
       false},
      {"a sequence",
       {"render", "Slatfall", dir / "in.exr", dir / "c.#.exr", "--frames", "1-2"},
       false},
      {"TIFF to EXR", {"render", "Slatfall", dir / "in.tif", dir / "d.exr"}, true},
      {"EXR to PNG", {"render", "Slatfall", dir / "in.exr", dir / "e.png"}, true},
      {"a TIFF mask",
       {"render", "Slatfall", dir / "in.exr", dir / "f.exr", "--mask", dir / "in.tif"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix is the first letter of the case's name, so cases with the same letter also read
    // each other's logs. A row that expects no image library must therefore stand before any row
    // of the same letter that expects it, as the rows do now.
    const std::string log = dir / ("loader-" + std::string(1, c.name[0]));
    // LD_DEBUG=libs makes the dynamic loader write down its library searches. It appends the
    // process id to the name in LD_DEBUG_OUTPUT, so the log's full name is not known beforehand
    // and is looked for by prefix.
    const RunResult run = iophost(c.args, "LD_DEBUG=libs LD_DEBUG_OUTPUT=" + log);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
      if (entry.path().filename().string().rfind("loader-" + std::string(1, c.name[0]), 0) == 0) {
        loaded += read_bytes(entry.path());
      }
    }
    // Guards the next check: an empty log would otherwise pass as proof that the image library
    // stayed out. OpenEXR is expected in each case, with or without that library.
    EXPECT_NE(loaded.find("libOpenEXR"), std::string::npos) << "the loader said nothing";
    // Checked both ways: absent where the files are all EXR, and present where any of them is not.
    EXPECT_EQ(loaded.find("libOpenImageIO") != std::string::npos, c.image_library);
  }
}

}  // namespace
}  // namespace iophost_test
