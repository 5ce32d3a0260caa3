// SPDX-License-Identifier: Apache-2.0
#include "picture/recorded_command.h"

#include "picture/picture_libraries.h"

#include <memory>
#include <set>

namespace iophost {

std::vector<std::string> shell_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that '' still counts as a word. As an example, 'a b'\''c'
  // has no space outside quotes and yields the one word a b'c.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string::npos) return {};  // cut short
      word += text.substr(i + 1, close - i - 1);
      // Moves to the closing quote; the loop's own step then passes it.
      i = close;
      in_word = true;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
      word += '\'';
      ++i;
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::vector<std::string> render_settings(const std::vector<std::string>& words) {
  static const std::set<std::string> with_value = {
      "--frames", "--frame", "--frame-range", "--threads", "--frames-in-flight", "--log-format"};
  static const std::set<std::string> alone = {"--skip-existing", "--quiet",       "--verify",
                                              "--dry-run",       "--create-dirs", "--allow-gaps"};
  std::vector<std::string> kept;
  bool operands_only = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The "--" itself is kept, and so is everything after it, even a file named --quiet.
    if (!operands_only && w == "--") operands_only = true;
    if (!operands_only && with_value.count(w)) {
      // Skips the option's value too: --threads 8 in.exr out.exr leaves in.exr and out.exr.
      ++i;
      continue;
    }
    if (!operands_only && alone.count(w)) continue;
    kept.push_back(w);
  }
  return kept;
}

bool made_by_another_command_line(const std::string& out, const std::string& command_line) {
  std::string software;
  try {
    software = open_picture(out, true)->parts().front().software;
  } catch (const RunError&) {
    return false;
  }
  const std::string mark = " : ";
  // The first mark ends the version; a later one belongs to the command line.
  const size_t at = software.find(mark);
  // rfind() from position 0 tests for a prefix. An empty attribute fails it and so counts as
  // another tool's.
  if (software.rfind("iophost ", 0) != 0 || at == std::string::npos) return true;  // another tool
  const std::vector<std::string> recorded = shell_words(software.substr(at + mark.size()));
  if (recorded.empty()) return false;  // cut short: it cannot tell
  // Both sides pass through the same splitting and filtering, then compare word by word, so the
  // order of the options matters.
  return render_settings(recorded) != render_settings(shell_words(command_line));
}

}  // namespace iophost
