// SPDX-License-Identifier: Apache-2.0
// The viewer's page, built into iophost: its HTML, script and style, each asking for the others
// with the token of the address printed.
#ifndef IOPHOST_VIEW_PAGE_H
#define IOPHOST_VIEW_PAGE_H

#include <string>

namespace iophost {

std::string view_page_html(const std::string& token);
std::string view_page_script(const std::string& token);
std::string view_page_style(const std::string& token);

}  // namespace iophost

#endif
