// SPDX-License-Identifier: Apache-2.0
// What bad input to iophost gets: one line naming the fault, a non-zero status, nothing lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <set>

#include <OpenImageIO/deepdata.h>

#include "iophost_run.h"

namespace iophost_test {
namespace {

// One run of iophost and what must come of it. The tables fill it in member order and mostly stop
// after message, so environment and library_words keep their empty defaults. A new member belongs
// at the end with a default, or every row in the tables has to change.
struct BadCase {
  const char* name;
  // Only an argument that is exactly IN or OUT is replaced. A path made from dir, or a word that
  // merely contains those letters, goes to iophost as written.
  std::vector<std::string> args;  // IN and OUT stand for the fixture's files
  int status;
  // Every part has to be in the same line, but their order is not checked. Parts that must stand
  // next to each other therefore have to be written as one string.
  std::vector<std::string> message;  // parts the error line holds
  // These words are shell text put in front of the program, so quoting, a closing semicolon, or a
  // final exec mean what they mean to the shell.
  std::string environment = "";      // shell words before the program, such as a ulimit
  // What a library says on its own before it ends the process (error() does), which may stand
  // before iophost's line, or in part in a warning of a file read meanwhile, whose capture of
  // standard error took it; empty: nothing may.
  std::string library_words = "";
};

// GoogleTest builds a new fixture for each TEST_F, so files made by one test are not there for the
// next. Within a test all cases share the same folder, which works because a refused run must
// leave it as it was.
class BadInput : public ::testing::Test {
 protected:
  // It has to be declared before the paths below: members are initialized in the order of
  // declaration, and in and out are computed from it.
  ScratchDir dir;
  // Only IN is created by SetUp. OUT is just a path until a test writes old_out to it, and these
  // are the bytes that expect_refused later looks for.
  std::string in = dir / "in.exr", out = dir / "out.exr", old_out = "an earlier result";

  // The picture is 300 x 200 pixels of four 32-bit floats, 960000 bytes before compression. The
  // channel names that it ends up with are what the case about missing channels expects to see
  // listed.
  void SetUp() override {
    OIIO::ImageSpec spec(300, 200, 4, OIIO::TypeFloat);
    spec.attribute("compression", "zip");
    write_test_picture(in, spec);
  }

  // Photographs the folder, runs one case, and checks status, error line and folder against that.
  // The caller must have put old_out into OUT before passing out_existed as true, and must have no
  // OUT at all when passing false; nothing here sets that up. All checks are EXPECT, so one wrong
  // case reports everything about itself and the rest still run.
  void expect_refused(const BadCase& c, bool out_existed, const OrdinaryUser* user = nullptr) {
    SCOPED_TRACE(c.name);
    const std::string in_before = read_bytes(in);
    // Taken after the test has made its own input files, so only names that the run itself adds or
    // removes make a difference.
    const std::set<std::string> names_before = names_in(dir / "");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    // With a user, the case's environment words come first and the user's prefix second, followed
    // by that user's own program path. Without one, iophost runs as the user of the test.
    const RunResult run = user
                              ? iophost(args, c.environment + " " + user->prefix(), user->program())
                              : iophost(args, c.environment);
    EXPECT_EQ(run.status, c.status);
    // One line, of a readable length, with nothing of the libraries' own before it but what
    // they say as they end the process.
    std::string said = run.err;
    // Only cases that name library_words may have anything ahead of the error line. For the others
    // this block is skipped, and a stray line in front makes the check of the first line fail.
    if (!c.library_words.empty()) {
      // Takes lines off the front until iophost's error line leads. rfind with position 0 can
      // match only at the start, so it is a test for a prefix. For "the row is bad\niophost:
      // error: x\n" one line is dropped and the second stays. When no newline is left the loop
      // also ends, so output without an error line fails below instead of looping forever.
      for (size_t eol; said.rfind("iophost: error: ", 0) != 0 &&
                       (eol = said.find('\n')) != std::string::npos;) {
        const std::string line = said.substr(0, eol);
        // A dropped line must be accounted for: it holds the library's words or is one of
        // iophost's own warnings. Anything else is a failure, though it is still removed so that
        // the checks below see the error line.
        EXPECT_TRUE(line.find(c.library_words) != std::string::npos ||
                    line.rfind("iophost: warning: ", 0) == 0)
            << run.err;
        said.erase(0, eol + 1);
      }
    }
    // Without a newline find gives npos and the whole text is taken, so empty output yields an
    // empty first line, which then fails the prefix check.
    const std::string first_line = said.substr(0, said.find('\n'));
    EXPECT_EQ(first_line.rfind("iophost: error: ", 0), 0u) << run.err;
    // The text has to be the first line plus one newline and no more. "abc\n" is 4 = 3 + 1 and
    // passes; a missing newline gives 3, and a second line gives more than 4.
    EXPECT_EQ(said.size(), first_line.size() + 1) << run.err;
    // The length is counted in bytes, and it includes any paths in the message, so a very long
    // scratch folder name would use up part of the 300.
    EXPECT_LE(first_line.size(), 300u);
    for (const std::string& part : c.message) {
      EXPECT_NE(first_line.find(part), std::string::npos) << "'" << part << "' in: " << run.err;
    }
    // The input is compared byte for byte, so a run that rewrote it with an equal picture would
    // fail too.
    EXPECT_EQ(read_bytes(in), in_before);
    // An earlier result must survive a failed run unchanged; where there was none, not even an
    // empty or partial file may appear. Cases that write to another path leave this one alone, and
    // their own output is caught by the comparison of names below.
    if (out_existed) {
      EXPECT_EQ(read_bytes(out), old_out);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(names_in(dir / ""), names_before);  // no temporary file, no other OUT
  }
};

// Mistakes in the command line expect status 2. Status 1 appears here only where the answer
// depends on a file: an input or mask that does not open, or a channel that the picture lacks.
TEST_F(BadInput, NodesKnobsAndValues) {
  const BadCase cases[] = {
      {"unknown node",
       {"render", "Blinds", "IN", "OUT"},
       2,
       {"'Blinds'", "known: Slatfall",
        "looked in " + std::string(SLATFALL_PLUGIN_DIR) +
            ", /nowhere (missing); --plugin FILE replaces this search"},
       "IOPHOST_PLUGIN_PATH=" SLATFALL_PLUGIN_DIR ":/nowhere"},
      {"unknown node among the given modules",
       {"--plugin", SLATFALL_MODULE, "panel", "Blinds"},
       2,
       {"'Blinds'", "looked only at the --plugin files " SLATFALL_MODULE}},
      {"unknown knob",
       {"render", "Slatfall", "IN", "OUT", "--set", "width=3"},
       2,
       {"'width'", "known: color, size, grow, offset, reverse, even_distribution"}},
      {"not an integer",
       {"render", "Slatfall", "IN", "OUT", "--set", "size=abc"},
       2,
       {"size", "'abc'", "not an integer"}},
      {"beyond 32 bits",
       {"render", "Slatfall", "IN", "OUT", "--set", "size=99999999999"},
       2,
       {"size", "'99999999999'", "32-bit"}},
      {"a float for an int",
       {"render", "Slatfall", "IN", "OUT", "--set", "offset=1.5"},
       2,
       {"offset", "'1.5'"}},
      {"not a boolean",
       {"render", "Slatfall", "IN", "OUT", "--set", "reverse=maybe"},
       2,
       {"reverse", "'maybe'"}},
      {"two components",
       {"render", "Slatfall", "IN", "OUT", "--set", "color=1,2"},
       2,
       {"color", "'1,2'"}},
      {"a name no expression knows",
       {"render", "Slatfall", "IN", "OUT", "--expr", "offset=t*2"},
       2,
       {"expression 't*2' is not valid", "\"t\"",
        "(the names there are: frame, first_frame, last_frame, width, height, pi, e)"}},
      {"no value", {"render", "Slatfall", "IN", "OUT", "--set", "size"}, 2, {"KNOB=VALUE"}},
      {"unknown command", {"draw", "Slatfall"}, 2, {"'draw'"}},
      {"missing operand",
       {"render", "Slatfall", "IN"},
       2,
       {"render NODE IN OUT", "(iophost help render shows its options)"}},
      {"an operand too many", {"nodes", "Slatfall"}, 2, {"usage: iophost nodes [-v]"}},
      {"unknown option", {"render", "Slatfall", "IN", "OUT", "--fast"}, 2, {"--fast"}},
      {"an option of another command",
       {"nodes", "--frames-in-flight", "2"},
       2,
       {"--frames-in-flight goes with render, not nodes",
        "(iophost help nodes shows its options)"}},
      {"frames in flight for a still",
       {"render", "Slatfall", "IN", "OUT", "--frames-in-flight", "2"},
       2,
       {"--frames-in-flight goes with a sequence"}},
      {"a switch of another command",
       {"render", "Slatfall", "IN", "OUT", "-v"},
       2,
       {"-v goes with nodes"}},
      {"an option after --",
       {"render", "Slatfall", "--", "IN", "OUT", "--quiet"},
       2,
       {"usage: iophost render"}},
      {"bad thread count", {"render", "Slatfall", "IN", "OUT", "--threads", "0"}, 2, {"--threads"}},
      // Numbers are decimal, with nothing around them, for every knob and option alike.
      {"hexadecimal float",
       {"render", "Slatfall", "IN", "OUT", "--set", "grow=0x10"},
       2,
       {"grow", "'0x10'"}},
      {"space before an integer",
       {"render", "Slatfall", "IN", "OUT", "--set", "size= 5"},
       2,
       {"size", "' 5'"}},
      {"space before a thread count",
       {"render", "Slatfall", "IN", "OUT", "--threads", " 4"},
       2,
       {"--threads", "' 4'"}},
      {"frames without pattern",
       {"render", "Slatfall", "IN", "OUT", "--frames", "1-3"},
       2,
       {"frame pattern"}},
      // Frame lists and animation.
      {"two frame patterns in a name",
       {"render", "Slatfall", "IN", "o.####.####.exr", "--frames", "1-3"},
       2,
       {"o.####.####.exr", "two frame patterns"}},
      {"frames backwards", {"render", "Slatfall", "IN", "OUT", "--frames", "5-1"}, 2, {"5-1"}},
      {"frame step of 0", {"render", "Slatfall", "IN", "OUT", "--frames", "1-5x0"}, 2, {"'1-5x0'"}},
      {"frame range without end",
       {"render", "Slatfall", "IN", "OUT", "--frames", "1-"},
       2,
       {"'1-'"}},
      {"empty item in a frame list",
       {"render", "Slatfall", "IN", "OUT", "--frames", "1,,2"},
       2,
       {"'1,,2'"}},
      {"--frame and --frames",
       {"render", "Slatfall", "IN", "OUT", "--frame", "2", "--frames", "1"},
       2,
       {"--frame N"}},
      {"key without a frame",
       {"render", "Slatfall", "IN", "OUT", "--key", "grow=5"},
       2,
       {"KNOB@FRAME=VALUE"}},
      {"knob both held and keyed",
       {"render", "Slatfall", "IN", "OUT", "--set", "grow=1", "--key", "grow@1=2"},
       2,
       {"grow", "--set", "--key"}},
      {"knob both keyed and computed",
       {"render", "Slatfall", "IN", "OUT", "--key", "grow@1=2", "--expr", "grow=frame"},
       2,
       {"grow", "--key", "--expr"}},
      {"two keys on one frame",
       {"render", "Slatfall", "IN", "OUT", "--key", "size@3=2", "--key", "size@3=4"},
       2,
       {"size", "frame 3"}},
      {"curve of a knob without keys",
       {"render", "Slatfall", "IN", "OUT", "--interp", "grow=smooth"},
       2,
       {"grow", "no --key"}},
      {"unknown curve",
       {"render", "Slatfall", "IN", "OUT", "--key", "grow@1=0", "--interp", "grow=bouncy"},
       2,
       {"linear, smooth or step"}},
      {"boolean with a linear curve",
       {"render", "Slatfall", "IN", "OUT", "--key", "reverse@1=on", "--interp", "reverse=linear"},
       2,
       {"reverse", "bool"}},
      {"key value of another kind",
       {"render", "Slatfall", "IN", "OUT", "--key", "size@1=1.5"},
       2,
       {"size", "'1.5'"}},
      {"expression that does not parse",
       {"render", "Slatfall", "IN", "OUT", "--expr", "offset=frame*"},
       2,
       {"offset", "'frame*'", "not valid"}},
      {"expression of an unknown name",
       {"render", "Slatfall", "IN", "OUT", "--expr", "offset=frames"},
       2,
       {"offset", "'frames'", "not valid"}},
      {"expression for an unknown knob",
       {"render", "Slatfall", "IN", "OUT", "--expr", "speed=frame"},
       2,
       {"speed", "known:"}},
      // Names are printed with their control characters escaped: one line stays one line.
      {"control characters in a node name",
       {"render", "Sl\natfall\x1b[2J", "IN", "OUT"},
       2,
       {"'Sl\\natfall\\x1b[2J'"}},
      {"control characters in a knob name",
       {"render", "Slatfall", "IN", "OUT", "--set", "si\x1b]0;x\aze=3"},
       2,
       {"'si\\x1b]0;x\\x07ze'"}},
      {"control characters in a file name",
       {"render", "Slatfall", "no\nsuch\x1b[2J\xc2\x9b.exr", "OUT"},
       1,
       {"no\\nsuch\\x1b[2J\\u009b.exr"}},
      // The wrapper's controls.
      {"channels that IN lacks",
       {"render", "Slatfall", "IN", "OUT", "--set", "channels=diffuse"},
       1,
       {"knob channels", "'diffuse'", "R, G, B, A"}},
      {"channels animated",
       {"render", "Slatfall", "IN", "OUT", "--key", "channels@1=rgb"},
       2,
       {"knob channels", "--set"}},
      {"a mask that does not open",
       {"render", "Slatfall", "IN", "OUT", "--mask", "/nonexistent/matte.exr"},
       1,
       {"/nonexistent/matte.exr"}},
      {"a mask without the mask channel",
       {"render", "Slatfall", "IN", "OUT", "--mask", "IN", "--set", "mask_channel=matte.a"},
       1,
       {"knob mask_channel", "'matte.a'"}},
      {"two values for a colour",
       {"render", "Slatfall", "IN", "OUT", "--expr", "color=1,2"},
       2,
       {"color", "2 values", "one or four"}},
  };
  // The round without OUT has to come first, since the file written for the second round stays. It
  // is written once and not before each case: every refused run must leave it intact for the next.
  for (bool out_existed : {false, true}) {
    if (out_existed) write_bytes(out, old_out);
    for (const BadCase& c : cases) expect_refused(c, out_existed);
  }
}

// A small EXR whose header claims a data window of 200000 x 200000 pixels.
std::string exr_claiming_a_huge_window(const std::string& small_exr) {
  std::string bytes = small_exr;
  // The length is given because the key contains NUL characters, at which a plain C string would
  // end. It is 10 for dataWindow, 1, 5 for box2i, and 1, which makes 17. With the type included,
  // the key cannot match the bare word elsewhere.
  const std::string key("dataWindow\0box2i\0", 17);
  const size_t at = bytes.find(key);
  // Without this check the position npos would wrap around in the sum below, and the patch would
  // land on unrelated bytes.
  if (at == std::string::npos) throw std::runtime_error("no dataWindow in the header");
  // The corners are xMin, yMin, xMax, yMax, and both ends count: 0 to 199999 is 200000 pixels.
  const int32_t box[4] = {0, 0, 199999, 199999};  // little-endian, as the file is
  // An attribute in an EXR header is name, type, a 4-byte size, then the value, so 4 more bytes
  // are skipped after the key. 16 bytes replace 16 bytes, which keeps the file's length and all
  // offsets in it as they were.
  bytes.replace(at + key.size() + 4, sizeof box, reinterpret_cast<const char*>(box), sizeof box);
  return bytes;
}

TEST_F(BadInput, Files) {
  write_bytes(dir / "notes.exr", "not a picture\n");
  // Only the window is changed, so the rest of the header still reads as a proper EXR. With four
  // float channels the claim comes to 200000 x 200000 x 16 bytes, 640 GB, and the run has to
  // refuse it by naming memory.
  write_bytes(dir / "huge.exr", exr_claiming_a_huge_window(read_bytes(in)));
  const std::string whole = read_bytes(in);
  // The first half is kept, so the file still starts as an EXR does and the damage shows only
  // further on.
  write_bytes(dir / "truncated.exr", whole.substr(0, whole.size() / 2));
  std::filesystem::create_directory(dir / "folder.exr");
  const BadCase cases[] = {
      {"missing input",
       {"render", "Slatfall", dir / "none.exr", "OUT"},
       1,
       {"none.exr", "no such"}},
      {"directory as input", {"render", "Slatfall", dir / "folder.exr", "OUT"}, 1, {"folder.exr"}},
      {"not a picture", {"render", "Slatfall", dir / "notes.exr", "OUT"}, 1, {"notes.exr"}},
      {"truncated", {"render", "Slatfall", dir / "truncated.exr", "OUT"}, 1, {"truncated.exr"}},
      {"header claims too much",
       {"render", "Slatfall", dir / "huge.exr", "OUT"},
       1,
       {"huge.exr", "200000 x 200000", "memory"}},
      {"no such output directory",
       {"render", "Slatfall", "IN", dir / "none/out.exr"},
       1,
       {"none/out.exr", "does not exist"}},
      {"a file where OUT's directory should be",
       {"render", "Slatfall", "IN", dir / "notes.exr/deeper/out.exr"},
       1,
       {"notes.exr/deeper/out.exr: " + (dir / "notes.exr") + " is not a directory"}},
      {"unwritable output directory",
       {"render", "Slatfall", "IN", "/proc/out.exr"},
       1,
       {"/proc/out.exr"}},
      {"unknown output format", {"render", "Slatfall", "IN", dir / "out.xyz"}, 1, {"out.xyz"}},
  };
  // One round is enough here, with no earlier OUT. Cases with another output path are still held
  // to leave OUT absent.
  for (const BadCase& c : cases) expect_refused(c, false);
#if !defined(__SANITIZE_ADDRESS__)
  // Not under the sanitizers: with no descriptor left, the undefined-behaviour sanitizer's
  // checks of dynamic types report faults of their own.
  expect_refused(
      {"too few file descriptors",
       {"render", "Slatfall", "IN", "OUT"},
       1,
       {"cannot render: ", " file descriptors are left of the 8 this process may open (ulimit -n)"},
       "prlimit --nofile=8:8"},
      false);
#endif
  // These two outputs are named only by cases of this test. The missing folder in particular must
  // not be created on the way to the refusal.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xyz"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

// Root, as CI runs, is not stopped by permissions: it runs iophost as nobody in a folder of
// nobody's, where IN is root's and unreadable.
TEST_F(BadInput, UnreadableInputForAnOrdinaryUser) {
  // The object must outlive the run below, which takes its prefix and its program path from it.
  const OrdinaryUser user;
  user.give(dir / "");
  // With no permission bits set, the ordinary user cannot open IN. The test's own process reads it
  // too, before and after the run in expect_refused, and can do so as root.
  std::filesystem::permissions(in, std::filesystem::perms::none);
  expect_refused({"unreadable", {"render", "Slatfall", "IN", "OUT"}, 1, {"permission"}}, false,
                 &user);
  std::filesystem::permissions(in, std::filesystem::perms::owner_all);
}

// Loading, building, knob changes and rendering can each fail inside a module, and each has to end
// in a line that names the module or node and the stage. The rows go through them by running one
// faulty node class or module at a time.
TEST_F(BadInput, Modules) {
  write_bytes(dir / "broken.so", "not a module\n");
  // 128 + SIGSEGV is the shell's way to report a death by signal, 139 on Linux. Where a crash is
  // expected, the environment ends in exec, so that iophost takes the shell's place and no shell
  // is left to print its own notice as a second line. Assignments have to stand before exec,
  // because what follows it is the program to run.
  const BadCase cases[] = {
      {"module fails to load",
       {"--plugin", dir / "broken.so", "render", "Slatfall", "IN", "OUT"},
       1,
       {"broken.so"}},
      {"module needs a function nothing defines",
       {"--plugin", UNDEFINED_SYMBOL, "nodes"},
       2,
       {"undefined_symbol.so", "undefined symbol: studio::never_defined(int)"}},
      {"module throws as it loads",
       {"--plugin", FAILS_AT_LOAD, "render", "PassesThrough", "IN", "OUT"},
       1,
       {"cannot load plug-in " FAILS_AT_LOAD
        ": it threw std::runtime_error: no licence server answers while loading"},
       "IOPHOST_TEST_AT_LOAD=throw"},
      {"module crashes as it loads",
       {"--plugin", FAILS_AT_LOAD, "nodes"},
       128 + SIGSEGV,
       {"plug-in " FAILS_AT_LOAD " crashed while loading (SIGSEGV)"},
       "IOPHOST_TEST_AT_LOAD=crash exec"},
      {"node declares a knob the host gives every node",
       {"--plugin", FAULTY_MODULE, "panel", "DeclaresMix"},
       2,
       {"node class DeclaresMix declares a knob 'mix', which is also the name of a knob the host"}},
      {"node declares a knob the host gives every node, rendered",
       {"--plugin", FAULTY_MODULE, "render", "DeclaresMix", "IN", "OUT", "--set", "mix=0.5"},
       2,
       {"node class DeclaresMix declares a knob 'mix'"}},
      {"node throws from a row",
       {"--plugin", FAULTY_MODULE, "render", "ThrowsWhileRendering", "IN", "OUT"},
       1,
       {"node ThrowsWhileRendering failed while rendering " + out + ": bad row"}},
      {"node throws from a row of a sequence",
       {"--plugin", FAULTY_MODULE, "render", "ThrowsWhileRendering", "IN", dir / "throws.#.exr",
        "--frames", "1-3", "--quiet"},
       1,
       {"node ThrowsWhileRendering failed while rendering " + (dir / "throws.1.exr") +
        " (frame 1): bad row"}},
      {"node refuses a change of its knob",
       {"--plugin", FAULTY_MODULE, "render", "RefusesOddLevels", "IN", "OUT", "--set", "level=3"},
       2,
       {"node RefusesOddLevels failed when told that knob level changed: level must be even "
        "(--set level=3)"}},
      {"value outside a range the node enforces",
       {"--plugin", FAULTY_MODULE, "render", "EnforcesItsRange", "IN", "OUT", "--set", "level=11"},
       2,
       {"knob level: value '11' is outside its range, 0 to 10, which the node enforces"}},
      {"module registers nothing",
       {"--plugin", EMPTY_MODULE, "render", "Slatfall", "IN", "OUT"},
       1,
       {"registers no node class"}},
      {"build returns no node",
       {"--plugin", FAULTY_MODULE, "render", "BuildsNothing", "IN", "OUT"},
       1,
       {"node class BuildsNothing", "returned no node"}},
      {"build throws",
       {"--plugin", FAULTY_MODULE, "panel", "BuildThrows"},
       1,
       {"node class BuildThrows", "no licence for this node"}},
      {"node crashes while rendering",
       {"--plugin", FAULTY_MODULE, "render", "CrashesWhileRendering", "IN", dir / "crash.#.exr",
        "--frames", "1-3"},
       128 + SIGSEGV,
       {"node CrashesWhileRendering crashed while rendering " + (dir / "crash.1.exr") +
        " (frame 1) (SIGSEGV)"},
       "exec"},  // the shell would add a line of its own
      {"node overflows its stack",
       {"--plugin", FAULTY_MODULE, "render", "OverflowsItsStack", "IN", "OUT"},
       128 + SIGSEGV,
       {"node OverflowsItsStack crashed while rendering " + out + " (SIGSEGV)"},
       "exec"},
      // While the node renders frame 2, iophost itself crashes flushing frame 1.
      {"iophost crashes while the node renders",
       {"--plugin", SLOW_MODULE, "render", "SlowPassThrough", "IN", dir / "slow.#.exr", "--frames",
        "1-3", "--threads", "2"},
       128 + SIGSEGV,
       {"iophost: error: iophost crashed (SIGSEGV)"},
       "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" DISK_FAULTS
       " IOPHOST_TEST_CRASHING_FSYNC=.slow.1.exr.iophost- exec"},
  };
  // None of these runs may leave a file, and that includes the sequences: a frame or temporary
  // file left in the folder would show up in the comparison of names.
  for (const BadCase& c : cases) expect_refused(c, false);
}

// Every render thread calls exit() at once, while other threads read and write frames in flight:
// the end it brings is a race that a single run wins most of the time, so each case runs often.
TEST_F(BadInput, ExitFromALibraryIsAFailureEveryTime) {
  // The two rows with "the row is bad" are for functions that print before they exit, so those
  // words may come ahead of iophost's line. The other rows leave library_words empty and allow
  // nothing extra.
  const BadCase cases[] = {
      {"module ends the process while rendering",
       {"--plugin", FAULTY_MODULE, "render", "ExitsWhileRendering", "IN", "OUT"},
       1,
       {"a library ended the process while making " + out}},
      {"module ends the process while frames are in flight",
       {"--plugin", FAULTY_MODULE, "render", "ExitsWhileRendering", "IN", dir / "exit.#.exr",
        "--frames", "1-8", "--quiet"},  // no summary line after the error
       1,
       {"a library ended the process while making " + (dir / "exit.1.exr")}},
      {"module ends the process while the dry run validates it",
       {"--plugin", FAULTY_MODULE, "render", "ExitsWhileValidating", "IN", "OUT", "--dry-run"},
       1,
       {"a library ended the process while making " + out + ", in a dry run"}},
      {"module calls error() while rendering",
       {"--plugin", FAULTY_MODULE, "render", "CallsErrorWhileRendering", "IN", "OUT"},
       1,
       {"a library ended the process while making " + out},
       "",
       "the row is bad"},
      {"module calls errx() while frames are in flight",
       {"--plugin", FAULTY_MODULE, "render", "CallsErrxWhileRendering", "IN", dir / "exit.#.exr",
        "--frames", "1-8", "--quiet"},
       1,
       {"a library ended the process while making " + (dir / "exit.1.exr")},
       "",
       "the row is bad"},
  };
  // 8 rounds of 5 cases make 40 runs. They can share one folder because each must leave it
  // unchanged. A failure is traced with the name of the case but not with the round.
  for (int run = 0; run < 8; ++run) {
    for (const BadCase& c : cases) expect_refused(c, false);
  }
}

// Writes a 4 x 4 deep picture with no samples in any of its 16 pixels. That is enough, as the
// refusal is about the kind of picture and not its content.
void write_deep_picture(const std::string& path) {
  OIIO::ImageSpec spec(4, 4, 1, OIIO::TypeFloat);
  spec.channelnames = {"Z"};
  spec.deep = true;
  OIIO::DeepData deep(spec);
  auto out = OIIO::ImageOutput::create(path);
  // The calls run from left to right and stop at the first failure. Closing is checked as well,
  // since a writer may finish the file only then.
  if (!out->open(path, spec) || !out->write_deep_image(deep) || !out->close()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Writes one file with levels of 8, 4, 2 and 1 pixels a side; halving 1 gives 0 and ends the loop.
// The first level creates the file and the others are appended through the same writer, so it must
// not be closed between them.
void write_mipmapped_picture(const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  bool ok = true;
  for (int size = 8; ok && size >= 1; size /= 2) {
    OIIO::ImageSpec level(size, size, 3, OIIO::TypeHalf);
    level.tile_width = level.tile_height = 4;
    level.attribute("textureformat", "Plain Texture");  // what makes the writer take levels
    // Assigning to ok ends the loop at the first level that fails. The temporary vector lives
    // until the whole expression is done, so its data stays valid during write_image; the 8-pixel
    // level needs 8 x 8 x 3 = 192 floats, which the writer converts to half.
    ok = out->open(path, level,
                   size == 8 ? OIIO::ImageOutput::Create : OIIO::ImageOutput::AppendMIPLevel) &&
         out->write_image(OIIO::TypeFloat,
                          std::vector<float>(static_cast<size_t>(size * size * 3), 0.5f).data());
  }
  if (!ok || !out->close()) throw std::runtime_error("cannot write " + path);
}

// A PNG of a few bytes whose header claims 20000 x 20000 pixels.
std::string png_claiming_a_huge_picture(const std::string& small_png) {
  std::string bytes = small_png;
  // In a PNG the width and height follow directly after the four letters of the chunk type, which
  // the 4 skips. The argument has to be a real PNG, since the search result is not checked.
  const size_t at = bytes.find("IHDR") + 4;
  // PNG stores numbers with the high byte first: 0x4e20 is 78 x 256 + 32 = 20000, once for the
  // width and once for the height.
  const unsigned char size[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
  bytes.replace(at, 8, reinterpret_cast<const char*>(size), 8);
  return bytes;  // the header's checksum no longer matches: libpng also says so on its own
}

// Builds every odd input and output place first, then runs the table twice. The files have to
// exist before expect_refused lists the folder, or they would count as leftovers of a run.
TEST_F(BadInput, PartsLayoutsDisksAndStrangeFiles) {
  write_test_parts(dir / "parts.exr", {OIIO::ImageSpec(8, 8, 3, OIIO::TypeHalf),
                                       OIIO::ImageSpec(8, 8, 3, OIIO::TypeHalf)});
  write_test_picture(dir / "five.exr", OIIO::ImageSpec(8, 8, 5, OIIO::TypeHalf));
  write_deep_picture(dir / "deep.exr");
  write_mipmapped_picture(dir / "mip.exr");
  // The data window covers x from -2 to 9 and y from -1 to 8, around a display window of 0 to 7
  // both ways: two pixels more on the left and right, one at the top and bottom. The negative
  // start is what the TIFF case needs.
  OIIO::ImageSpec overscan(12, 10, 3, OIIO::TypeHalf);
  overscan.x = -2;
  overscan.y = -1;
  overscan.full_width = 8;
  overscan.full_height = 8;
  write_test_picture(dir / "overscan.exr", overscan);
  write_test_picture(dir / "small.png", OIIO::ImageSpec(8, 8, 4, OIIO::TypeUInt8));
  // libpng's own complaint about the checksum must not reach standard error here, because the row
  // for this file names no library_words.
  write_bytes(dir / "claim.png", png_claiming_a_huge_picture(read_bytes(dir / "small.png")));
  OIIO::ImageSpec strips(300, 200, 3, OIIO::TypeUInt16);
  strips.attribute("compression", "lzw");
  write_test_picture(dir / "strips.tif", strips);
  const std::string tiff = read_bytes(dir / "strips.tif");
  // The picture takes 360000 bytes before compression, and a third of the compressed file is kept,
  // so the read cannot find all of its strips.
  write_bytes(dir / "truncated.tif", tiff.substr(0, tiff.size() / 3));
  // The device gives zeros without end, so a run that read it as a file would never reach the end.
  // Going through a link checks that the target is judged and not the name.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.exr");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A run that
  // opened it before looking at its type would hang instead of failing.
  ASSERT_EQ(mkfifo((dir / "fifo.exr").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder-out.exr");
  // ulimit ends in a semicolon because it is a command of its own, whose limit iophost inherits
  // from the shell. Its unit is 512 or 1024 bytes depending on the shell, so 20 means 10 or 20 KB.
  // Going over the limit raises SIGXFSZ, which kills by default; the expected text "File too
  // large" requires that the process survives it and sees the write fail.
  const BadCase cases[] = {
      {"file-size limit",
       {"render", "Slatfall", "IN", "OUT"},
       1,
       {"cannot write " + out, "File too large"},
       "ulimit -f 20;"},
      {"file-size limit, writer that ignores failed writes",
       {"render", "Slatfall", "IN", dir / "out.sgi"},
       1,
       {"cannot write " + (dir / "out.sgi")},
       "ulimit -f 20;"},
      {"parts into a format of one picture",
       {"render", "Slatfall", dir / "parts.exr", dir / "out.png"},
       1,
       {"out.png", "holds one picture", "2 parts"}},
      {"a channel count the writer cannot take",
       {"render", "Slatfall", dir / "five.exr", dir / "out.dpx"},
       1,
       {"out.dpx", "1, 3 or 4 channels", "5"}},
      {"overscan above and left of the origin into TIFF",
       {"render", "Slatfall", dir / "overscan.exr", dir / "out.tif"},
       1,
       {"out.tif: a TIFF cannot hold a data window that starts at -2,-1"}},
      {"deep", {"render", "Slatfall", dir / "deep.exr", "OUT"}, 1, {"deep", "--flatten"}},
      {"MIP-mapped", {"render", "Slatfall", dir / "mip.exr", "OUT"}, 1, {"MIP-mapped", "--unmip"}},
      {"header claims a huge picture",
       {"render", "Slatfall", dir / "claim.png", "OUT"},
       1,
       {"cannot read " + (dir / "claim.png")}},
      {"truncated strips",
       {"render", "Slatfall", dir / "truncated.tif", "OUT"},
       1,
       {"cannot read " + (dir / "truncated.tif")}},
      {"a device", {"render", "Slatfall", "/dev/zero", "OUT"}, 1, {"not a regular file"}},
      {"a link to a device",
       {"render", "Slatfall", dir / "zero.exr", "OUT"},
       1,
       {"zero.exr", "not a regular file"}},
      {"a FIFO", {"render", "Slatfall", dir / "fifo.exr", "OUT"}, 1, {"not a regular file"}},
      {"OUT is a directory",
       {"render", "Slatfall", "IN", dir / "folder-out.exr"},
       1,
       {"folder-out.exr", "is a directory"}},
      // Under AddressSanitizer its runtime must come first, which a preloaded library is not.
      {"a file system that takes no permission bits",
       {"render", "Slatfall", "IN", "OUT"},
       1,
       {"cannot write " + out, "cannot set the permission bits", "Read-only file system"},
       "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" READ_ONLY_CHMOD},
  };
  // As with the knobs, the round without an earlier OUT must come first, because the file written
  // for the second one stays.
  for (bool out_existed : {false, true}) {
    if (out_existed) write_bytes(out, old_out);
    for (const BadCase& c : cases) expect_refused(c, out_existed);
  }
}

// An uncompressed EXR of 320 KB whose header claims 40000 x 40000 pixels of one 32-bit integer
// channel: its table of 40000 scan lines is whole, and every one points at a line cut short.
std::string exr_claiming_a_huge_picture(const std::string& dir) {
  const std::string small = dir + "/small.exr";
  OIIO::ImageSpec spec(64, 64, 1, OIIO::TypeUInt32);
  // Without compression each scan line is stored alone and at its full size, which is what makes
  // the arithmetic below exact.
  spec.attribute("compression", "none");
  write_test_picture(small, spec);
  std::string bytes = read_bytes(small);
  // Each of the 64 lines takes 8 bytes for its number and size plus 64 x 4 bytes of samples, 264
  // in all, so the lines take 16896 bytes. The table has 64 offsets of 8 bytes, 512. The header
  // ends 17408 bytes before the end of the file.
  const size_t header_end = bytes.size() - 64 * (8 + 64 * 4) - 64 * 8;  // lines, then the table
  std::string huge = bytes.substr(0, header_end);
  // Both windows are changed, so that the display window agrees with the claimed data window.
  for (const char* window : {"dataWindow", "displayWindow"}) {
    // After the window's name come a NUL, box2i and a NUL, which are the 7, and the 4-byte size of
    // the value. For dataWindow the corners begin 10 + 7 + 4 = 21 bytes after the start of the
    // name.
    const size_t at =
        huge.find(std::string(window) + '\0' + "box2i" + '\0') + std::strlen(window) + 7 + 4;
    const int32_t box[4] = {0, 0, 39999, 39999};
    huge.replace(at, sizeof box, reinterpret_cast<const char*>(box), sizeof box);
  }
  // Offsets count from the start of the file, so this is the header's length plus the 320000 bytes
  // of the table about to be appended: the first byte after the table.
  const uint64_t first_line = huge.size() + 40000 * sizeof(uint64_t);
  for (int line = 0; line < 40000; ++line) {
    huge.append(reinterpret_cast<const char*>(&first_line), sizeof first_line);
  }
  // The line says that it is number 0 and has 160000 bytes of samples, as a full line of the
  // claimed width would.
  const int32_t line_header[2] = {0, 40000 * 4};
  huge.append(reinterpret_cast<const char*>(line_header), sizeof line_header);
  // Only 64 of those 160000 bytes follow, so decoding the first line already runs out of file.
  return huge + std::string(64, '\0');
}

// What a header claims is taken only as the file's samples are decoded: the 6.4 GB of exact
// copies it claims are not, and the read fails on the first line.
TEST(DamagedFiles, AHugeClaimTakesMemoryOnlyAsSamplesAreDecoded) {
  ScratchDir dir;
  // The helper also leaves its small.exr in the folder. Only huge.exr is given to iophost.
  write_bytes(dir / "huge.exr", exr_claiming_a_huge_picture(dir / ""));
  const RunResult run =
      iophost({"render", "Slatfall", dir / "huge.exr", dir / "out.exr", "--log-format", "json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + (dir / "huge.exr")), std::string::npos) << run.err;
  // The searched text is 20 characters long with its quotes and colon, so the number starts at
  // position at + 20, and stod stops at the first character after it. ASSERT is needed here: with
  // npos the sum would wrap around and point at some other text.
  const size_t at = run.err.find("\"peak_memory_bytes\":");
  ASSERT_NE(at, std::string::npos) << run.err;
  // Well under the 6.4 GB claimed; AddressSanitizer's shadow of the claim takes a gigabyte.
  EXPECT_LT(std::stod(run.err.substr(at + 20)), 2e9) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
}

// A file in the current directory named as a library iophost needs is not a library of iophost:
// the loader must not look there, for the programs run from the build tree as for the installed.
TEST(WorkingDirectory, LibrariesNamedThereAreNotLoaded) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(16, 8, 3, OIIO::TypeHalf));
  // If the loader took one of these for the real library it would find no valid ELF file and the
  // program would not start. A name proves something only if it is exactly the one that iophost or
  // its modules ask for, so the list has to follow the library versions in use.
  for (const char* name : {"libOpenImageIO.so.2.4", "libDDImage.so", "libstdc++.so.6", "libc.so.6",
                           "libmuparser.so.2"}) {
    write_bytes(dir / name, "not a library");
  }
  // The change of folder is shell text before the program. The render below therefore finds in.exr
  // and writes out.exr by their bare names.
  const std::string there = "cd '" + (dir / "") + "' &&";
  const RunResult version = iophost({"--version"}, there);
  EXPECT_EQ(version.status, 0) << version.err;
  // A render goes further than --version, as it also loads the module with the node and whatever
  // that needs.
  const RunResult render = iophost({"render", "Slatfall", "in.exr", "out.exr", "--quiet"}, there);
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.exr"));
}

// A rename lasts only once its directory is on disk: when that fails the run fails, so that a
// farm renders the frame again, though OUT, complete, is in place.
TEST(Durability, ADirectoryThatCannotBeFlushedFailsTheRun) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(64, 48, 4, OIIO::TypeHalf));
  const RunResult run =
      iophost({"render", "Slatfall", dir / "in.exr", dir / "out.exr"},
              "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=" DISK_FAULTS
              " IOPHOST_TEST_FAILING_DIRECTORY_FSYNC=1 ");
  EXPECT_EQ(run.status, 1);
  // The whole of standard error is compared, so no summary or library message may stand beside
  // this line.
  EXPECT_EQ(run.err, "iophost: error: cannot write " + (dir / "out.exr") +
                         ": it is in place, but its directory cannot be flushed to disk: "
                         "Input/output error\n");
  // OUT must open as a picture of one part although the run failed, and the check below shows that
  // the temporary file is gone.
  EXPECT_EQ(read_headers(dir / "out.exr").size(), 1u);
  EXPECT_EQ(names_in(dir / ""), (std::set<std::string>{"in.exr", "out.exr"}));
}

TEST(StandardOutput, AFailedWriteIsAnErrorThatNamesItsCause) {
  ScratchDir dir;
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(64, 48, 4, OIIO::TypeHalf));
  // render's only output there is the module's own line, which C's stdio buffers.
  const std::vector<std::string> commands = {
      "nodes", "panel Slatfall", "panel Slatfall --json",
      "render Slatfall " + (dir / "in.exr") + " " + (dir / "o.exr")};
  // A closed standard output fails as ls >&- does: the write had nowhere to go.
  const std::pair<std::string, std::string> outputs[] = {{">/dev/full", "No space left on device"},
                                                         {">&-", "Bad file descriptor"}};
  // Two outputs and four commands make 8 runs. The render of the second round finds o.exr from the
  // first already there.
  for (const auto& [output, cause] : outputs) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(command + " " + output);
      // Standard error goes to a file of its own, so the message can be read although standard
      // output takes nothing.
      const std::string line =
          std::string(IOPHOST_PROGRAM) + " " + command + " " + output + " 2>" + (dir / "err");
      const int raw = std::system(line.c_str());
      // system() returns a wait status and not the exit code. A death by signal becomes -1 here,
      // which can never equal the expected 1.
      EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
      EXPECT_NE(
          read_bytes(dir / "err").find("iophost: error: cannot write to standard output: " + cause),
          std::string::npos)
          << read_bytes(dir / "err");
    }
  }
}

// Started with 0, 1 and 2 closed, the run must not open a frame's file as one of them and
// write its own lines or the libraries' words into it. It renders every frame, and fails
// (status 1) only for the node's banner, which standard output could not take.
TEST(StandardOutput, ClosedStandardDescriptorsTakeNoFile) {
  ScratchDir dir;
  // The widths go from 97 to 104, so no two frames have the same size and a frame stored under
  // another's number would not match.
  for (int frame = 1; frame <= 8; ++frame) {
    OIIO::ImageSpec spec(96 + frame, 64, 4, OIIO::TypeHalf);
    write_test_picture(dir / ("in." + std::to_string(frame) + ".exr"), spec);
  }
  // open() returns the lowest free descriptor, so with 0, 1 and 2 closed the first files opened
  // would get just these numbers, and anything printed would end up inside them.
  const std::string line = std::string(IOPHOST_PROGRAM) + " render Slatfall " + (dir / "in.#.exr") +
                           " " + (dir / "c.#.exr") + " --frames 1-8 --set grow=50 <&- >&- 2>&-";
  const int raw = std::system(line.c_str());
  ASSERT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  // The same render with its standard descriptors open gives the reference. Its knobs and frames
  // must stay equal to those in the line above, or the comparison means nothing.
  const RunResult again = iophost({"render", "Slatfall", dir / "in.#.exr", dir / "d.#.exr",
                                   "--frames", "1-8", "--set", "grow=50"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (int frame = 1; frame <= 8; ++frame) {
    const std::string n = std::to_string(frame);
    // What the files store is compared frame by frame, so text written into a picture, or a frame
    // that was not finished, shows up with its number.
    EXPECT_EQ(read_stored_parts(dir / ("c." + n + ".exr")),
              read_stored_parts(dir / ("d." + n + ".exr")))
        << "frame " << n;
  }
}

}  // namespace
}  // namespace iophost_test

namespace iophost_test {
namespace {

// A full disk, which only root can make here: the SGI writer seeks past the writes that failed
// and leaves a sparse file that would read back as zeros without an error.
TEST(FullDisk, AWriterThatIgnoresFailedWritesIsCaught) {
  // Skipping leaves the test at once, before anything is made or mounted.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ScratchDir dir;
  const std::string disk = dir / "disk";
  std::filesystem::create_directory(disk);
  // Even root may be refused a mount, as in many containers, so a failure here skips the test and
  // does not count against iophost.
  if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // 900 << 10 is 921600 bytes, which leaves at most 126976 of the 1048576 that the disk holds.
  write_bytes(disk + "/filler", std::string(900 << 10, 'x'));
  // The input lies outside the small disk, so reading it is not affected. Its 512 x 512 x 4
  // samples are 1048576, which at even one byte each is far more than the space left.
  write_test_picture(dir / "in.exr", OIIO::ImageSpec(512, 512, 4, OIIO::TypeFloat));
  const RunResult run = iophost({"render", "Slatfall", dir / "in.exr", disk + "/out.sgi"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("iophost: error: cannot write " + disk + "/out.sgi"), std::string::npos)
      << run.err;
  // The partial file must be gone from the full disk too, and the file that was there before must
  // remain.
  EXPECT_EQ(names_in(disk), std::set<std::string>({"filler"}));
  // The checks above are EXPECT and not ASSERT so that this line is reached even when they fail. A
  // folder with something mounted on it cannot be removed, so the disk has to go before the
  // scratch folder does.
  EXPECT_EQ(std::system(("umount '" + disk + "'").c_str()), 0);
}

}  // namespace
}  // namespace iophost_test
