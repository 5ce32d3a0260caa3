// SPDX-License-Identifier: Apache-2.0
#include "picture/exr_header.h"

#include <cstdint>
#include <fstream>
#include <map>

namespace iophost {

namespace {

// Lists the attributes in an EXR file's headers by walking its bytes, and compares two such lists.
// exr_headers checks the first eight bytes, then has read_header take one part after another from
// the same stream, so each call must leave it just past the header it read. Values are skipped,
// and only names, types and sizes are kept.
const uint32_t kMagic = 20000630;
const uint32_t kMultipart = 0x1000;
const size_t kLongestName = 255;  // with the long-names flag; 31 without

// Each byte is widened before its shift, so the top one cannot run into an int's sign: 76 2f 31 01
// (hex) gives 20000630.
uint32_t little_endian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A NUL-ended name of at most kLongestName bytes; false at the end of the file or past it.
bool read_name(std::istream& in, std::string& name) {
  name.clear();
  for (char c; in.get(c);) {
    if (c == '\0') return true;
    if (name.size() == kLongestName) return false;
    name += c;
  }
  return false;
}

// One header's attributes up to its closing NUL; false when it does not parse.
bool read_header(std::istream& in, std::vector<ExrAttribute>& attributes) {
  for (std::string name; read_name(in, name) && !name.empty();) {
    ExrAttribute a;
    a.name = name;
    unsigned char size[4];
    if (!read_name(in, a.type) || !in.read(reinterpret_cast<char*>(size), 4)) return false;
    const int32_t bytes = static_cast<int32_t>(
        static_cast<uint32_t>(size[0]) | static_cast<uint32_t>(size[1]) << 8 |
        static_cast<uint32_t>(size[2]) << 16 | static_cast<uint32_t>(size[3]) << 24);
    // A negative size would seek backwards, over bytes already read. A size past the end of the
    // file may still seek; the next name read then fails.
    if (bytes < 0 || !in.seekg(bytes, std::ios::cur)) return false;
    a.size = bytes;
    attributes.push_back(a);
  }
  return static_cast<bool>(in);
}

}  // namespace

std::vector<std::vector<ExrAttribute>> exr_headers(const std::string& path) {
  std::vector<std::vector<ExrAttribute>> parts;
  std::ifstream in(path, std::ios::binary);
  unsigned char start[8];
  if (!in.read(reinterpret_cast<char*>(start), 8)) return parts;
  const uint32_t magic = little_endian(start);
  const uint32_t version = little_endian(start + 4);  // the number, then flag bits
  if (magic != kMagic) return parts;
  do {
    std::vector<ExrAttribute> attributes;
    const bool whole = read_header(in, attributes);
    if (attributes.empty()) break;  // the empty header that ends a multi-part file's list
    parts.push_back(std::move(attributes));
    // A header cut short keeps the attributes read so far, but where the next one starts is
    // unknown.
    if (!whole) break;
  } while (version & kMultipart);
  return parts;
}

std::vector<std::string> exr_attributes_not_kept(
    const std::vector<std::vector<ExrAttribute>>& in,
    const std::vector<std::vector<ExrAttribute>>& out) {
  std::vector<std::string> lost;
  for (size_t part = 0; part < in.size(); ++part) {
    const std::string where = in.size() > 1 ? "part " + std::to_string(part + 1) + " " : "";
    std::map<std::string, std::string> kept;
    if (part < out.size()) {
      // Parts are paired by position, and a part that `out` lacks leaves this map empty, so all
      // its attributes are reported. Values and sizes are not compared.
      for (const ExrAttribute& a : out[part]) kept[a.name] = a.type;
    }
    for (const ExrAttribute& a : in[part]) {
      const auto found = kept.find(a.name);
      if (found == kept.end()) {
        lost.push_back(where + a.name + " (" + a.type + ")");
      } else if (found->second != a.type) {
        lost.push_back(where + a.name + " (" + a.type + ", now " + found->second + ")");
      }
    }
  }
  return lost;
}

}  // namespace iophost
