// SPDX-License-Identifier: Apache-2.0
// `iophost help NODE`: a node's help, which hosts show as HTML, as text for a terminal.
#ifndef IOPHOST_NODE_HELP_H
#define IOPHOST_NODE_HELP_H

#include <string>

namespace iophost {

/// The help's text: <br> and <p> as line breaks, other tags dropped, the five entities of HTML
/// and numeric ones decoded, each line's spaces folded.
std::string help_as_text(const std::string& html);

/// The help of a new node of `class_name`, as text, or a line saying it has none. Throws
/// NodeError when the class is unknown or its build fails.
std::string node_help(const std::string& class_name);

}  // namespace iophost

#endif
