// SPDX-License-Identifier: Apache-2.0
// The attributes of an EXR file's headers as the file stores them, read without the EXR
// library, which leaves out of what it hands on every attribute it has no type for.
#ifndef IOPHOST_EXR_HEADER_H
#define IOPHOST_EXR_HEADER_H

#include <string>
#include <vector>

namespace iophost {

struct ExrAttribute {
  std::string name, type;
  long long size;  // bytes of its value
};

/// Each part's attributes in file order; empty when `path` is no EXR file. A header that does
/// not parse ends the list where it goes wrong.
std::vector<std::vector<ExrAttribute>> exr_headers(const std::string& path);

/// Of each part's attributes in `in`, those missing from the same part of `out` or stored there
/// with another type: "name (type)" or "name (type, now type2)", after "part N " when `in` has
/// several parts.
std::vector<std::string> exr_attributes_not_kept(const std::vector<std::vector<ExrAttribute>>& in,
                                                 const std::vector<std::vector<ExrAttribute>>& out);

}  // namespace iophost

#endif
