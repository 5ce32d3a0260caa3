// SPDX-License-Identifier: Apache-2.0
// What a shared object exports, read from its ELF dynamic symbol table without loading it:
// loading runs the file's constructors.
#ifndef IOPHOST_ELF_EXPORTS_H
#define IOPHOST_ELF_EXPORTS_H

#include <string>

namespace iophost {

/// Whether the 64-bit ELF shared object at `path` defines the global data symbol `symbol` in
/// its dynamic symbol table; false for any other file, or one that does not parse.
bool exports_data_symbol(const std::string& path, const std::string& symbol);

}  // namespace iophost

#endif
