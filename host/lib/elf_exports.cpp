// SPDX-License-Identifier: Apache-2.0
#include "elf_exports.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace iophost {

namespace {

// A file read with every range checked against its size.
class File {
 public:
  // If the file cannot be opened or is not a regular file, size_ stays 0 and every read of a byte
  // or more fails.
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
      size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool read(uint64_t offset, void* into, uint64_t bytes) const {
    // Written as a subtraction because offset + bytes, both taken from the file, could wrap round
    // to a small number.
    if (offset > size_ || bytes > size_ - offset) return false;
    auto* at = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t n = pread(fd_, at, bytes, static_cast<off_t>(offset));
      // pread may return less than asked, hence the loop; 0 means the file has become shorter
      // since its size was taken.
      if (n <= 0) return false;
      at += n;
      offset += static_cast<uint64_t>(n);
      bytes -= static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace

bool exports_data_symbol(const std::string& path, const std::string& symbol) {
  const File file(path);
  Elf64_Ehdr header;
  if (!file.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0) {
    return false;
  }
  // e_shnum has 16 bits, so this is at most 65535 headers.
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
    return false;
  }
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym) ||
        table.sh_link >= sections.size()) {
      continue;
    }
    // A symbol table's sh_link is the index of the section with its names.
    const Elf64_Shdr& names = sections[table.sh_link];
    // One byte more than the name, so that the comparison includes the final NUL: "abc" does not
    // match "abcd".
    std::vector<char> text(symbol.size() + 1);
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      if (!file.read(table.sh_offset + at, &sym, sizeof sym)) return false;
      const unsigned binding = ELF64_ST_BIND(sym.st_info);
      // SHN_UNDEF marks a symbol the file imports; functions and local symbols are passed over
      // too.
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_OBJECT ||
          (binding != STB_GLOBAL && binding != STB_WEAK) || sym.st_name >= names.sh_size) {
        continue;
      }
      const uint64_t left = names.sh_size - sym.st_name;
      // Too few bytes are left in the name section for the name and its NUL.
      if (left < text.size()) continue;
      if (file.read(names.sh_offset + sym.st_name, text.data(), text.size()) &&
          std::memcmp(text.data(), symbol.c_str(), text.size()) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace iophost
