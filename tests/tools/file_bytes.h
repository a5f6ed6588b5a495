// Byte helpers shared by the psxexe tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace VarnlodeV4 {

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index.
inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held; an empty vector leaves an empty file. The stream is flushed
// when it goes out of scope, so a command started after the call reads all the bytes.
inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian; at() throws past the end. The top byte is widened to unsigned before its shift,
// since a byte promotes to int, where 0x80 << 24 does not fit: 04 00 01 80 gives 0x80010004.
inline std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
         static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

inline void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  put_u16(bytes, offset, static_cast<std::uint16_t>(value));
  put_u16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// A MIPS executable: one 8-byte load segment at 0x80010000 (16 bytes in
// memory), entry 0x80010004, and a register-info segment giving gp 0x80018000.
struct MinimalElf {
  static constexpr std::size_t kProgramHeaders = 52;
  static constexpr std::size_t kLoadHeader = kProgramHeaders;
  static constexpr std::size_t kRegisterInfoHeader = kProgramHeaders + 32;
  // After 52 header bytes and two 32-byte program headers, the text falls at 116 and the register
  // info at 124.
  static constexpr std::size_t kText = kProgramHeaders + 64;
  static constexpr std::size_t kRegisterInfo = kText + 8;

  static std::vector<std::uint8_t> make() {
    // The file is 148 bytes long; fields not set below stay zero.
    std::vector<std::uint8_t> elf(kRegisterInfo + 24, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), elf.begin());
    put_u16(elf, 16, 2);  // executable
    put_u16(elf, 18, 8);  // MIPS
    put_u32(elf, 20, 1);
    put_u32(elf, 24, 0x80010004);
    put_u32(elf, 28, kProgramHeaders);
    put_u16(elf, 40, 52);
    put_u16(elf, 42, 32);
    put_u16(elf, 44, 2);
    put_segment(elf, kLoadHeader, 1, kText, 0x80010000, 8, 16);
    put_segment(elf, kRegisterInfoHeader, 0x70000000, kRegisterInfo, 0, 24, 0);
    // Gives 0x11, 0x22 and so on to 0x88, all different, so a shifted byte shows.
    for (std::uint8_t i = 0; i < 8; ++i) elf[kText + i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    // The gp value is the last word of the 24-byte record.
    put_u32(elf, kRegisterInfo + 20, 0x80018000);
    return elf;
  }

  // Fills six of the header's eight words; flags and alignment keep what they held. The address
  // goes into both the virtual and the physical field.
  static void put_segment(std::vector<std::uint8_t>& elf, std::size_t header, std::uint32_t type,
                          std::uint32_t offset, std::uint32_t address, std::uint32_t file_size,
                          std::uint32_t memory_size) {
    put_u32(elf, header, type);
    put_u32(elf, header + 4, offset);
    put_u32(elf, header + 8, address);
    put_u32(elf, header + 12, address);
    put_u32(elf, header + 16, file_size);
    put_u32(elf, header + 20, memory_size);
  }
};

}  // namespace VarnlodeV4
