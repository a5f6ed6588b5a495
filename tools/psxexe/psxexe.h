// PS-X EXE writing for guest programs: the header fields, the loadable image of
// a MIPS ELF executable, and the executable built from such an image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VarnlodeV4 {

inline constexpr std::size_t kExeHeaderSize = 2048;
// The text is stored in whole CD sectors.
inline constexpr std::uint32_t kExeTextAlignment = 2048;
inline constexpr std::string_view kExeMagic = "PS-X EXE";
inline constexpr std::size_t kExeRegionOffset = 0x4C;
// Region marker; the console's loader does not read it.
inline constexpr std::string_view kExeRegionText = "Varnlode guest program";

// The header's numeric fields (little-endian words from 0x10 to 0x34).
struct ExeHeader {
  std::uint32_t pc = 0;
  std::uint32_t gp = 0;
  std::uint32_t text_address = 0;
  std::uint32_t text_size = 0;
  std::uint32_t data_address = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_address = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t stack_base = 0;
  std::uint32_t stack_offset = 0;

  bool operator==(const ExeHeader&) const = default;
};

std::array<std::uint8_t, kExeHeaderSize> write_exe_header(const ExeHeader& header);
// Fails (with a message in error) unless the file holds a whole header with the magic.
std::optional<ExeHeader> read_exe_header(std::span<const std::uint8_t> file, std::string& error);

// A program as it lies in guest memory: bytes from load_address, then, when
// memory_end lies beyond them, zeroed memory up to memory_end (BSS).
struct GuestImage {
  std::uint32_t load_address = 0;
  std::uint32_t entry = 0;
  std::uint32_t gp = 0;
  std::uint32_t memory_end = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads a 32-bit little-endian MIPS ELF executable through its program
// headers: the loadable segments become one image (gaps zero-filled), memory
// beyond the file bytes becomes BSS, gp comes from the register-info segment.
std::optional<GuestImage> read_elf_image(std::span<const std::uint8_t> file, std::string& error);

// The whole executable: header, then the image padded to kExeTextAlignment.
std::optional<std::vector<std::uint8_t>> build_exe(const GuestImage& image, std::uint32_t stack_base,
                                                   std::string& error);

}  // namespace VarnlodeV4
