// Fuzz entry over the ISO 9660 walker: the input is a 2048-byte-sector image
// whose descriptor and directories are looked up by name.
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = disc_fuzz_input_file(scratch, "disc.iso", input);
  DiscImage image;
  image.open(path.c_str());
  IsoDirEntry entry;
  uint8_t buffer[4096];
  for (const char* name : {"SYSTEM.CNF", "DATA/LEVEL1.BIN", "data\\level2.bin", "/SXQZ_716.04"}) {
    const bool found = image.find_file(name, &entry);
    const size_t n = image.read_file(name, buffer, sizeof buffer);
    if (n > sizeof buffer || (!found && n != 0)) return std::string("read_file overran or read a missing ") + name;
  }
  return disc_fuzz_check_open_image(image, true);
}
