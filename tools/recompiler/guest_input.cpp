// Guest images as the recompiler reads them: ELF executables with their
// function symbols, PS-X EXE files, and raw images at a given address.
#include <algorithm>
#include <cstring>

#include "tools/psxexe/little_endian.h"
#include "tools/psxexe/psxexe.h"
#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

namespace {

// Turns the bytes of one guest file into a GuestInput: load address, entry point, code bytes and,
// for ELF, function symbols. read_guest_input chooses the format by its magic bytes, with a raw
// image as the fallback, and then puts all three formats through the same alignment, padding and
// emptiness checks. Its failures come back as nullopt with a message in the caller's error string.
// The symbol reader reports no errors: a damaged section table gives an empty list, and a damaged
// symbol table is skipped.
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 16;
constexpr std::uint32_t kSectionSymbolTable = 2;
constexpr std::uint32_t kSymbolFunction = 2;

bool is_elf(std::span<const std::uint8_t> file) {
  // The literal is split because a hex escape takes every hex digit that follows, so the E of ELF
  // would otherwise become part of the escape.
  return file.size() >= 4 && std::memcmp(file.data(),
                                         "\x7f"
                                         "ELF",
                                         4) == 0;
}

}  // namespace

std::vector<GuestSymbol> read_elf_function_symbols(std::span<const std::uint8_t> file) {
  std::vector<GuestSymbol> symbols;
  if (!is_elf(file) || file.size() < 52) return symbols;
  const std::uint32_t table = load_u32_le(file, 32);
  const std::uint16_t entry_size = load_u16_le(file, 46);
  const std::uint16_t count = load_u16_le(file, 48);
  // The sum is done in 64 bits so that a large table offset cannot wrap past the size check.
  // Entries larger than 40 bytes are accepted, since section() steps by the file's own entry size.
  if (entry_size < kSectionHeaderSize || std::uint64_t{table} + std::uint64_t{count} * entry_size > file.size()) {
    return symbols;
  }
  const auto section = [&](std::size_t index) { return table + index * entry_size; };
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t header = section(index);
    if (load_u32_le(file, header + 4) != kSectionSymbolTable) continue;
    const std::uint32_t offset = load_u32_le(file, header + 16);
    const std::uint32_t size = load_u32_le(file, header + 20);
    const std::uint32_t link = load_u32_le(file, header + 24);
    // The link of a symbol table is the index of its string table section, so it must be below
    // count before section(link) is read.
    if (link >= count || std::uint64_t{offset} + size > file.size()) continue;
    const std::uint32_t strings = load_u32_le(file, section(link) + 16);
    const std::uint32_t strings_size = load_u32_le(file, section(link) + 20);
    if (std::uint64_t{strings} + strings_size > file.size()) continue;
    for (std::uint32_t at = offset; at + kSymbolSize <= offset + size; at += kSymbolSize) {
      const std::uint8_t info = file[at + 12];
      if ((info & 0xF) != kSymbolFunction) continue;
      GuestSymbol symbol{load_u32_le(file, at + 4), load_u32_le(file, at + 8), {}};
      const std::uint32_t name = load_u32_le(file, at);
      // A name offset outside the string table leaves the name empty but keeps the symbol, whose
      // address and size are still usable. strnlen stops at the table's end if the terminator is
      // missing.
      if (name < strings_size) {
        const char* text = reinterpret_cast<const char*>(file.data() + strings + name);
        symbol.name.assign(text, strnlen(text, strings_size - name));
      }
      symbols.push_back(std::move(symbol));
    }
  }
  // Symbols from several tables end up in one address order. Duplicates stay, and those sharing an
  // address have no fixed order among themselves.
  std::sort(symbols.begin(), symbols.end(),
            [](const GuestSymbol& a, const GuestSymbol& b) { return a.address < b.address; });
  return symbols;
}

std::optional<GuestInput> read_guest_input(std::span<const std::uint8_t> file,
                                           std::optional<std::uint32_t> raw_load_address, std::string& error) {
  GuestInput input;
  if (is_elf(file)) {
    std::optional<GuestImage> image = read_elf_image(file, error);
    if (!image) return std::nullopt;
    input.load_address = image->load_address;
    input.entry = image->entry;
    input.bytes = std::move(image->bytes);
    input.functions = read_elf_function_symbols(file);
  } else if (file.size() >= kExeMagic.size() && std::equal(kExeMagic.begin(), kExeMagic.end(), file.begin())) {
    std::optional<ExeHeader> header = read_exe_header(file, error);
    if (!header) return std::nullopt;
    if (file.size() - kExeHeaderSize < header->text_size) {
      error = "PS-X EXE text runs past the end of the file";
      return std::nullopt;
    }
    input.load_address = header->text_address;
    input.entry = header->pc;
    input.bytes.assign(file.begin() + kExeHeaderSize, file.begin() + kExeHeaderSize + header->text_size);
  } else {
    // Only raw images use the caller's address; the other two formats carry their own. The entry
    // is then the first byte of the image.
    if (!raw_load_address) {
      error = "a raw image needs its load address";
      return std::nullopt;
    }
    input.load_address = *raw_load_address;
    input.entry = *raw_load_address;
    input.bytes.assign(file.begin(), file.end());
  }
  if (input.load_address & 3) {
    error = "the load address is not word-aligned";
    return std::nullopt;
  }
  // Pads with zeros to whole words, so 10 bytes become (10 + 3) & ~3 = 12. An empty image stays at
  // 0 and is refused next.
  input.bytes.resize((input.bytes.size() + 3) & ~std::size_t{3}, 0);
  if (input.bytes.empty()) {
    error = "the image holds no code";
    return std::nullopt;
  }
  return input;
}

}  // namespace VarnlodeV4
