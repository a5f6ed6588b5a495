// The header words of the game's executable, read through the core's PS-X EXE
// loader so that [game] accepts exactly the files the machine can boot.
#include <string>

#include "config/game_toml_exe.h"
#include "core/core.h"

namespace {

uint32_t header_word(const PsxExe& exe, size_t offset) {
  const uint8_t* p = exe.header + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool game_toml_read_exe_header(const std::filesystem::path& exe, ExeHeaderWords& words) {
  std::string error;
  const PsxExe loaded = psx_exe_load_file(exe.c_str(), error);
  if (!loaded.ok) return false;
  words.entry_pc = header_word(loaded, 0x10);
  words.load_address = header_word(loaded, 0x18);
  words.text_size = header_word(loaded, 0x1C);
  words.stack_base = header_word(loaded, 0x30);
  return true;
}
