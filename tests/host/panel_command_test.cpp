// iophost nodes and panel, and where it finds its plug-ins.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "iophost_run.h"

namespace iophost_test {
namespace {

TEST(NodesCommand, FindsThePluginsOfItsOwnBuildTree) {
  const RunResult run = iophost({"nodes"}, "env -u IOPHOST_PLUGIN_PATH");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Slatfall\n");
}

TEST(NodesCommand, SearchesThePluginPathAndTheGivenFiles) {
  ScratchDir empty;
  EXPECT_EQ(iophost({"nodes"}, "IOPHOST_PLUGIN_PATH=" + (empty / "")).out, "");
  EXPECT_EQ(
      iophost({"nodes"}, std::string("IOPHOST_PLUGIN_PATH=/nonexistent:") + SLATFALL_PLUGIN_DIR)
          .out,
      "Slatfall\n");
  // --plugin, before or after the command word, in place of the search.
  EXPECT_EQ(iophost({"--plugin", SLATFALL_MODULE, "nodes"}, "IOPHOST_PLUGIN_PATH=/nonexistent").out,
            "Slatfall\n");
  EXPECT_EQ(iophost({"nodes", "--plugin", SLATFALL_MODULE}).out, "Slatfall\n");
}

TEST(PanelCommand, JsonHoldsTheKnobsAlone) {
  const RunResult run = iophost({"panel", "Slatfall", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json panel = nlohmann::json::parse(run.out);  // throws on anything else
  ASSERT_EQ(panel.size(), 6u);
  const struct {
    int line;
    const char* name;
    nlohmann::json label;
    const char* kind;
    nlohmann::json range;
    bool enabled;
  } expected[] = {
      {1, "color", nullptr, "color", {0.0, 4.0, false}, true},
      {2, "size", "size", "int", nullptr, true},
      {2, "grow", "grow", "float", {0.0, 100.0, false}, false},
      {2, "offset", "offset", "int", {0.0, 10.0, false}, true},
      {3, "reverse", "reverse", "bool", nullptr, true},
      {3, "even_distribution", "even distribution", "bool", nullptr, true},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(expected[i].name);
    const nlohmann::json& k = panel[i];
    EXPECT_EQ(k.at("line"), expected[i].line);
    EXPECT_EQ(k.at("name"), expected[i].name);
    EXPECT_EQ(k.at("label"), expected[i].label);
    EXPECT_EQ(k.at("kind"), expected[i].kind);
    EXPECT_EQ(k.at("range"), expected[i].range);
    EXPECT_EQ(k.at("enabled"), expected[i].enabled);
    EXPECT_FALSE(k.at("tooltip").get<std::string>().empty());
  }
  EXPECT_EQ(panel[1].at("tooltip"), "The size of the blinds.");
  // The banner the node prints went to standard error.
  EXPECT_NE(run.err.find("Slatfall (1.0.0)"), std::string::npos);
}

TEST(PanelCommand, TextShowsEachKnobOnItsLine) {
  const RunResult run = iophost({"panel", "Slatfall"});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t line2 = run.out.find("line 2"), line3 = run.out.find("line 3");
  ASSERT_NE(line3, std::string::npos);
  EXPECT_LT(run.out.find("color"), line2);
  EXPECT_LT(run.out.find("offset"), line3);
  EXPECT_GT(run.out.find("even_distribution"), line3);
  EXPECT_NE(run.out.find("disabled"), std::string::npos);
}

}  // namespace
}  // namespace iophost_test
