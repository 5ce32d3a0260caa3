// SPDX-License-Identifier: Apache-2.0
#include "command/node_help.h"

#include <cctype>
#include <cstdlib>

#include "host_node.h"
#include "process/console.h"

namespace iophost {

namespace {

// Turns a node's HTML help into plain terminal text. node_help builds a short-lived node, copies
// its help string and hands it to help_as_text, which works in two passes. The first drops tags
// and decodes entities into raw text, and the second folds the spaces that leaves behind.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The character of an entity (without '&' and ';'), or nothing for one not known.
std::string entity(const std::string& name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";
  // "#65" and "#x41" both give "A". The number must run to the end of the name and lie in 1 to
  // 127, so that one char holds it.
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    char* end = nullptr;
    const long code = std::strtol(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
    if (*end == '\0' && code > 0 && code < 0x80) return std::string(1, static_cast<char>(code));
  }
  return "";
}

}  // namespace

std::string help_as_text(const std::string& html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      const std::string tag = lower(html.substr(i + 1, close - i - 1));
      // A prefix match, so that <br/> and <br /> break the line as <br> does.
      if (tag.rfind("br", 0) == 0 || tag == "p" || tag == "/p") text += '\n';
      i = close;
    } else if (c == '&' && html.find(';', i) != std::string::npos && html.find(';', i) - i <= 8) {
      const size_t semicolon = html.find(';', i);
      const std::string decoded = entity(html.substr(i + 1, semicolon - i - 1));
      // Only the '&' is copied and i stays put, so the rest follows as ordinary characters:
      // "&copy;" comes out unchanged.
      if (decoded.empty()) {
        text += c;
      } else {
        text += decoded;
        i = semicolon;
      }
    } else if (c == '\n' || c == '\r' || c == '\t') {
      text += ' ';
    } else {
      text += c;
    }
  }
  // Each line's spaces folded, no space at either end of a line, no break at either end.
  std::string folded;
  // "a  \n b" becomes "a\nb": the second space is skipped, the break removes the first, and the
  // space after the break is skipped. Consecutive breaks stay, as blank lines.
  for (char c : text) {
    if ((c == ' ' || c == '\n') && folded.empty()) continue;
    if (c == ' ' && (folded.back() == ' ' || folded.back() == '\n')) continue;
    if (c == '\n' && !folded.empty() && folded.back() == ' ') folded.pop_back();
    folded += c;
  }
  while (!folded.empty() && (folded.back() == ' ' || folded.back() == '\n')) folded.pop_back();
  return folded;
}

std::string node_help(const std::string& class_name) {
  std::string html;
  {
    StdoutToStderr quiet;  // the node's own words at construction are no part of its help
    HostNode node(class_name, false);
    // Copied into html, declared outside this block, because the node is destroyed at its end.
    const char* help = node.op().node_help();
    html = help ? help : "";
  }
  const std::string text = help_as_text(html);
  return text.empty() ? "node class " + class_name + " has no help text" : text;
}

}  // namespace iophost
