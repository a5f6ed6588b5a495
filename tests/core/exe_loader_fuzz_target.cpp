// Fuzz entry over the PS-X EXE loader: the file reader and the buffer parser
// agree, and an accepted image holds the text its header declares.
#include <cstring>

#include "core/core.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = scratch.write("game.exe", input);
  std::string parse_error, file_error;
  const PsxExe parsed = psx_exe_parse(input, parse_error);
  const PsxExe loaded = psx_exe_load_file(path.c_str(), file_error);
  if (parsed.ok != loaded.ok) return "the file reader and the parser disagree: " + parse_error + " / " + file_error;
  if (!parsed.ok) return parse_error.empty() ? "refusal without a message" : "";
  if (parsed.text != loaded.text || parsed.guard_length != loaded.guard_length ||
      std::memcmp(parsed.header, loaded.header, kPsxExeHeaderBytes) != 0)
    return "the file reader and the parser read different images";
  uint32_t declared;
  std::memcpy(&declared, parsed.header + 0x1C, 4);
  if (parsed.text.size() != declared) return "text of " + std::to_string(parsed.text.size()) + " bytes, header says " + std::to_string(declared);
  if (parsed.guard_length != 0 && uint64_t(parsed.guard_length) + 4 > parsed.text.size())
    return "guard block longer than the text";
  return "";
}
