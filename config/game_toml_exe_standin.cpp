// Stand-in for the guest machine core's PS-X EXE loader until it joins the
// build: the same acceptance test, keeping only the four header words.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/game_toml_exe.h"

namespace {

// Reads a whole executable into memory, checks that it is a loadable PS-X EXE, and only then
// copies four little-endian header words to the caller. The image must lie in the first 8 MiB of
// RAM and match its stated size exactly. On failure the caller's words are left untouched.
constexpr size_t kHeaderSize = 2048;

// The caller must ensure that offset + 3 is inside the buffer; image_loads checks the length
// before its first read.
uint32_t read_le32(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

bool in_main_ram(uint32_t address) {
  const bool segment = address < 0x20000000u || (address >= 0x80000000u && address <= 0xBFFFFFFFu);
  return segment && (address & 0x1F800000u) == 0;
}

bool image_loads(const std::vector<uint8_t>& bytes) {
  if (bytes.size() <= kHeaderSize + 3 || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) return false;
  const uint32_t entry = read_le32(bytes, 0x10);
  const uint32_t load = read_le32(bytes, 0x18);
  const uint32_t size = read_le32(bytes, 0x1C);
  const uint32_t bss_start = read_le32(bytes, 0x28);
  const uint32_t bss_size = read_le32(bytes, 0x2C);
  if (!in_main_ram(load) || size == 0 || size > 0x800000u) return false;
  // The size is already capped, so this sum cannot wrap. Load 0x80010000 with size 0x7F0000 just
  // fits.
  if ((load & 0x7FFFFFu) + size > 0x800000u) return false;
  if (!in_main_ram(entry) || (entry >> 29) != (load >> 29)) return false;
  if (bytes.size() != kHeaderSize + size) return false;
  if (bss_size == 0) return true;
  const uint32_t bss = bss_start & 0x1FFFFFFFu;
  const uint32_t text = load & 0x1FFFFFFFu;
  if (bss >= ((load + size) & 0x1FFFFFFFu)) return true;
  if (bss < text) return false;
  // File bytes that fall in the BSS must be zero. With load 0x80010000 and BSS at 0x80011000, the
  // scan starts at 2048 + 0x1000 = 6144.
  for (size_t i = kHeaderSize + (bss - text); i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

bool game_toml_read_exe_header(const std::filesystem::path& exe, ExeHeaderWords& words) {
  std::ifstream file(exe, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!image_loads(bytes)) return false;
  words.entry_pc = read_le32(bytes, 0x10);
  words.load_address = read_le32(bytes, 0x18);
  words.text_size = read_le32(bytes, 0x1C);
  words.stack_base = read_le32(bytes, 0x30);
  return true;
}
