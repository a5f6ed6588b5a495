// PS-X EXE files: reading, the consistency checks against the 8 MiB RAM
// window, and the optional guard block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kPsxExeHeaderBytes = 2048;

struct PsxExe {
  uint8_t header[kPsxExeHeaderBytes];
  std::vector<uint8_t> text;
  uint32_t guard_length;  // 0 when there is no valid guard block
  uint8_t ok;
};

// Each sets `error` on failure (ok = 0 or false); the header check may also
// leave a warning there while succeeding.
PsxExe psx_exe_load_file(const char* path, std::string& error);
PsxExe psx_exe_parse(std::span<const uint8_t> bytes, std::string& error);
bool psx_exe_check_header(const uint8_t* header, std::string& error);
bool psx_exe_check_body(const PsxExe& exe, std::string& error);
uint32_t psx_exe_guard_length(const uint8_t* header, uint32_t text_size);
// Narrows a loaded executable to a text size a game description declares.
bool psx_exe_apply_text_size(PsxExe& exe, uint32_t declared_size, std::string& error);
