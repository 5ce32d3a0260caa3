// SPDX-License-Identifier: Apache-2.0
// A node's help as HTML, turned into text for a terminal.
#include <gtest/gtest.h>

#include "command/node_help.h"

namespace iophost {
namespace {

// Runs a table of HTML snippets through help_as_text and compares whole strings, so a stray space
// or newline fails too. Malformed input is covered as well: an unknown entity or a lone ampersand
// stays as written, and an unclosed tag is dropped.
TEST(NodeHelp, HtmlBecomesText) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"Cuts blinds.<br /><br /><b>Author:</b> Jane", "Cuts blinds.\n\nAuthor: Jane"},
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"Tom &amp; Jerry &lt;x&gt; &quot;q&quot; &#65;&#x42;", "Tom & Jerry <x> \"q\" AB"},
      {"an &unknown; entity & a lone ampersand", "an &unknown; entity & a lone ampersand"},
      {"  spaces\n  and\tbreaks   folded <BR> ", "spaces and breaks folded"},
      {"a tag left open <b", "a tag left open"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(help_as_text(c.html), c.text);
  }
}

}  // namespace
}  // namespace iophost
