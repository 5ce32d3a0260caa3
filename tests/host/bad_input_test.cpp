// What bad input to iophost gets: one line naming the fault, a non-zero status, nothing lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include "iophost_run.h"

namespace iophost_test {
namespace {

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // IN and OUT stand for the fixture's files
  int status;
  std::vector<std::string> message;  // parts the error line holds
};

class BadInput : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string in = dir / "in.exr", out = dir / "out.exr", old_out = "an earlier result";

  void SetUp() override {
    OIIO::ImageSpec spec(300, 200, 4, OIIO::TypeFloat);
    spec.attribute("compression", "zip");
    write_test_picture(in, spec);
  }

  void expect_refused(const BadCase& c, bool out_existed) {
    SCOPED_TRACE(c.name);
    const std::string in_before = read_bytes(in);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    const RunResult run = iophost(args);
    EXPECT_EQ(run.status, c.status);
    const std::string first_line = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first_line.rfind("iophost: error: ", 0), 0u) << run.err;
    for (const std::string& part : c.message) {
      EXPECT_NE(first_line.find(part), std::string::npos) << "'" << part << "' in: " << run.err;
    }
    EXPECT_EQ(read_bytes(in), in_before);
    if (out_existed) {
      EXPECT_EQ(read_bytes(out), old_out);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
      EXPECT_EQ(entry.path().filename().string().find(".iophost-"), std::string::npos);
    }
  }
};

TEST_F(BadInput, NodesKnobsAndValues) {
  const BadCase cases[] = {
      {"unknown node", {"render", "Blinds", "IN", "OUT"}, 1, {"'Blinds'", "known: Slatfall"}},
      {"unknown knob",
       {"render", "Slatfall", "IN", "OUT", "--set", "width=3"},
       1,
       {"'width'", "known: color, size, grow, offset, reverse, even_distribution"}},
      {"not an integer",
       {"render", "Slatfall", "IN", "OUT", "--set", "size=abc"},
       1,
       {"size", "'abc'", "not an integer"}},
      {"beyond 32 bits",
       {"render", "Slatfall", "IN", "OUT", "--set", "size=99999999999"},
       1,
       {"size", "'99999999999'", "32-bit"}},
      {"a float for an int",
       {"render", "Slatfall", "IN", "OUT", "--set", "offset=1.5"},
       1,
       {"offset", "'1.5'"}},
      {"not a boolean",
       {"render", "Slatfall", "IN", "OUT", "--set", "reverse=maybe"},
       1,
       {"reverse", "'maybe'"}},
      {"float overflow",
       {"render", "Slatfall", "IN", "OUT", "--set", "grow=1e40"},
       1,
       {"grow", "'1e40'"}},
      {"two components",
       {"render", "Slatfall", "IN", "OUT", "--set", "color=1,2"},
       1,
       {"color", "'1,2'"}},
      {"no value", {"render", "Slatfall", "IN", "OUT", "--set", "size"}, 2, {"KNOB=VALUE"}},
      {"unknown command", {"draw", "Slatfall"}, 2, {"'draw'"}},
      {"missing operand", {"render", "Slatfall", "IN"}, 2, {"render NODE IN OUT"}},
      {"unknown option", {"render", "Slatfall", "IN", "OUT", "--fast"}, 2, {"--fast"}},
      {"bad thread count", {"render", "Slatfall", "IN", "OUT", "--threads", "0"}, 2, {"--threads"}},
      {"frames without pattern",
       {"render", "Slatfall", "IN", "OUT", "--frames", "1-3"},
       2,
       {"frame pattern"}},
  };
  for (bool out_existed : {false, true}) {
    if (out_existed) write_bytes(out, old_out);
    for (const BadCase& c : cases) expect_refused(c, out_existed);
  }
}

// A small EXR whose header claims a data window of 200000 x 200000 pixels.
std::string exr_claiming_a_huge_window(const std::string& small_exr) {
  std::string bytes = small_exr;
  const std::string key("dataWindow\0box2i\0", 17);
  const size_t at = bytes.find(key);
  if (at == std::string::npos) throw std::runtime_error("no dataWindow in the header");
  const int32_t box[4] = {0, 0, 199999, 199999};  // little-endian, as the file is
  bytes.replace(at + key.size() + 4, sizeof box, reinterpret_cast<const char*>(box), sizeof box);
  return bytes;
}

TEST_F(BadInput, Files) {
  write_bytes(dir / "notes.exr", "not a picture\n");
  write_bytes(dir / "huge.exr", exr_claiming_a_huge_window(read_bytes(in)));
  const std::string whole = read_bytes(in);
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
      {"unwritable output directory",
       {"render", "Slatfall", "IN", "/proc/out.exr"},
       1,
       {"/proc/out.exr"}},
      {"unknown output format", {"render", "Slatfall", "IN", dir / "out.xyz"}, 1, {"out.xyz"}},
  };
  for (const BadCase& c : cases) expect_refused(c, false);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xyz"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST_F(BadInput, UnreadableInputForAnOrdinaryUser) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  std::filesystem::permissions(in, std::filesystem::perms::none);
  expect_refused({"unreadable", {"render", "Slatfall", "IN", "OUT"}, 1, {"permission"}}, false);
  std::filesystem::permissions(in, std::filesystem::perms::owner_all);
}

TEST_F(BadInput, Modules) {
  write_bytes(dir / "broken.so", "not a module\n");
  const BadCase cases[] = {
      {"module fails to load",
       {"--plugin", dir / "broken.so", "render", "Slatfall", "IN", "OUT"},
       1,
       {"broken.so"}},
      {"module registers nothing",
       {"--plugin", EMPTY_MODULE, "render", "Slatfall", "IN", "OUT"},
       1,
       {"registers no node class"}},
  };
  for (const BadCase& c : cases) expect_refused(c, false);
}

}  // namespace
}  // namespace iophost_test
