// Fuzz entry over the calvane-port.ini reader: whatever it keeps of a file
// is saved and read back unchanged.
#include "shell/port_settings.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  PortSettings first;
  first.load(scratch.write("input.ini", input));
  PortSettings saved;
  saved.load(scratch.folder() / "saved.ini");
  saved.entries = first.entries;
  if (!saved.save()) return "settings read but not saved";
  PortSettings second;
  second.load(scratch.folder() / "saved.ini");
  if (second.entries != first.entries) return "saved settings read back different";
  return "";
}
