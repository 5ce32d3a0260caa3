// SPDX-License-Identifier: Apache-2.0
// The pieces of the JSON log: times, strings, and iophost's own lines as events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "process/run_log.h"

namespace iophost {
namespace {

TEST(RunLog, FormatsTimesAsTheCalendarDoes) {
  const struct {
    long long seconds;
    int milliseconds;
    const char* expected;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {951782400, 7, "2000-02-29T00:00:00.007Z"},     // a leap day of a leap century
      {4107542399, 999, "2100-02-28T23:59:59.999Z"},  // a century that leaps not
      {1797564855, 926, "2026-12-18T03:34:15.926Z"},
      {-1, 0, "1969-12-31T23:59:59.000Z"},
  };
  for (const auto& c : cases) {
    char text[32];
    format_utc(c.seconds, c.milliseconds, text);
    EXPECT_STREQ(text, c.expected) << c.seconds;
  }
}

TEST(RunLog, EscapesWhatJsonCannotHoldRaw) {
  const struct {
    std::string text, decoded;  // what a JSON reader gets back
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\" \\ there", "say \"hi\" \\ there"},
      {"tab\tline\nbell\x07", "tab\tline\nbell\x07"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},  // no UTF-8: each byte named as printable() names it
      {"latin-1 \xe9t\xe9", "latin-1 \\xe9t\\xe9"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string escaped = json_escaped(c.text);
    const nlohmann::json parsed = nlohmann::json::parse(escaped, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << escaped;
    EXPECT_EQ(parsed.get<std::string>(), c.decoded);
  }
}

TEST(RunLog, TellsItsOwnLinesAsEvents) {
  const struct {
    const char *line, *event, *message;
  } cases[] = {
      {"iophost: error: cannot read in.exr: no such file", "error",
       "cannot read in.exr: no such file"},
      {"iophost: warning: OUT has no alpha", "warning", "OUT has no alpha"},
      {"iophost: in.####.exr: frames 1-3 found on disk", "note",
       "in.####.exr: frames 1-3 found on disk"},
      {"a library's own words", "note", "a library's own words"},
  };
  for (const auto& c : cases) {
    const nlohmann::json e = nlohmann::json::parse(json_line_of(c.line));
    EXPECT_EQ(e["event"], c.event) << c.line;
    EXPECT_EQ(e["message"], c.message) << c.line;
    EXPECT_EQ(e["time"].get<std::string>().size(), 24u) << c.line;
  }
}

}  // namespace
}  // namespace iophost
