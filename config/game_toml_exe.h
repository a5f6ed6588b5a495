// The four PS-X EXE header words that fill gaps in [game].
#pragma once

#include <cstdint>
#include <filesystem>

struct ExeHeaderWords {
  uint32_t entry_pc = 0;      // header offset 0x10
  uint32_t load_address = 0;  // 0x18
  uint32_t text_size = 0;     // 0x1C, as stored
  uint32_t stack_base = 0;    // 0x30
};

// Loads the executable image as the guest machine core would; false when
// it does not load (the reason is of no use here).
bool game_toml_read_exe_header(const std::filesystem::path& exe, ExeHeaderWords& words);
