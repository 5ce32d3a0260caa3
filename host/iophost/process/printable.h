// SPDX-License-Identifier: Apache-2.0
// Text from outside (a command line, a file, a module) made safe to print on one line.
#ifndef IOPHOST_PRINTABLE_H
#define IOPHOST_PRINTABLE_H

#include <string>

namespace iophost {

/// `text` with every control character (C0, DEL, C1) written as an escape (\n, \t, \x1b,
/// \u0085), so that a name from a command line or a file cannot break a line or steer a
/// terminal.
std::string printable(const std::string& text);

}  // namespace iophost

#endif
