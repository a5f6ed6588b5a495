// The self-check of a built library: an ELF shared object whose dynamic
// symbol table defines the entry points the runtime looks up. The
// library is not loaded here: its runtime symbols come from the program that
// loads it.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/bios_module_build/bios_module_build.h"

namespace VarnlodeV4 {

namespace {

template <typename T>
bool read_at(const std::vector<char>& bytes, uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof out) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof out);
  return true;
}

// Names the dynamic symbol table defines; false when the file is no 64-bit
// little-endian shared object with one.
bool defined_dynamic_symbols(const std::vector<char>& bytes, std::set<std::string>& names) {
  Elf64_Ehdr header;
  if (!read_at(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN) {
    return false;
  }
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols;
    Elf64_Shdr strings;
    if (!read_at(bytes, header.e_shoff + uint64_t(i) * header.e_shentsize, symbols)) return false;
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) continue;
    if (!read_at(bytes, header.e_shoff + uint64_t(symbols.sh_link) * header.e_shentsize, strings)) return false;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!read_at(bytes, symbols.sh_offset + at, symbol)) return false;
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) continue;
      const uint64_t name_at = strings.sh_offset + symbol.st_name;
      if (name_at >= bytes.size()) return false;
      names.insert(std::string(bytes.data() + name_at, strnlen(bytes.data() + name_at, bytes.size() - name_at)));
    }
    return true;
  }
  return false;
}

}  // namespace

bool read_defined_symbols(const std::filesystem::path& library, std::set<std::string>& names, std::string& error) {
  std::ifstream file(library, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!defined_dynamic_symbols(bytes, names)) {
    error = library.string() + " is not a shared library of this machine";
    return false;
  }
  return true;
}

bool check_module_exports(const std::filesystem::path& library, std::string& error) {
  std::set<std::string> names;
  if (!read_defined_symbols(library, names, error)) return false;
  for (const char* name :
       {"psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init", "psx_bios_module_backend"}) {
    if (!names.count(name)) {
      error = library.string() + " does not export " + name;
      return false;
    }
  }
  return true;
}

}  // namespace VarnlodeV4
