// SPDX-License-Identifier: Apache-2.0
#include "view/view_page.h"

namespace iophost {

// The files of page/, as the build embeds them.
extern const char* const kViewPageHtml;
extern const char* const kViewPageScript;
extern const char* const kViewPageStyle;

namespace {

// The page names its script and style with the token; they need no other word of it.
std::string with_token(std::string text, const std::string& token) {
  const std::string mark = "@TOKEN@";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), token);
    at += token.size();
  }
  return text;
}

}  // namespace

std::string view_page_html(const std::string& token) {
  return with_token(kViewPageHtml, token);
}

std::string view_page_script(const std::string&) {
  return kViewPageScript;
}

std::string view_page_style(const std::string&) {
  return kViewPageStyle;
}

}  // namespace iophost
