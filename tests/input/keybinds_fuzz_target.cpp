// Fuzz entry over the keybinds.ini reader: every code it binds is a key or
// a mouse button, and the file written from the table reads back to a table
// that writes the same file again.
#include <fstream>
#include <iterator>

#include "input/keybinds.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

namespace {

// The mouse base itself is refused, because buttons start one above it. Codes between the last
// scancode and the first button fail too.
bool valid_code(int32_t code) {
  return code == kKeyUnbound || (code >= 1 && code <= kKeyScancodeLast) || (code > kKeyMouseBase && code <= kKeyMouseLast);
}

// Binary mode keeps line endings as they are, so the round trip compares exact bytes.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  // The table outlives a call, so every player is reset first; otherwise the result would depend
  // on the inputs run before.
  for (int player = 1; player <= kKeybindPlayers; ++player) input_keybind_defaults(player);
  scratch.write("keybinds.ini", input);
  // This path just tells the reader which folder holds keybinds.ini; no program is written there.
  const std::string program = (scratch.folder() / "varnlode.bin").string();
  input_load_keybinds(program.c_str());
  for (int player = 1; player <= kKeybindPlayers; ++player)
    for (int row = 0; row < kKeybindRows; ++row)
      if (!valid_code(input_keybind_primary(player, row)) || !valid_code(input_keybind_secondary(player, row)))
        return "a row bound to something that is neither key nor button";
  const std::filesystem::path first = scratch.folder() / "first.ini";
  const std::filesystem::path second = scratch.folder() / "second.ini";
  input_write_keybinds(first.string());
  const std::string written = read_file(first);
  scratch.write("keybinds.ini", std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  input_load_keybinds(program.c_str());
  input_write_keybinds(first.string());
  // The text is compared after one reload, not before: "written" comes from the table the raw
  // input left, while "again" comes from a table read from a written file. That second form must
  // be stable, so loading it once more has to produce the same bytes.
  const std::string again = read_file(first);
  scratch.write("keybinds.ini", std::span(reinterpret_cast<const uint8_t*>(again.data()), again.size()));
  input_load_keybinds(program.c_str());
  input_write_keybinds(second.string());
  if (read_file(second) != again) return "a written file reads back to a different table";
  return "";
}
