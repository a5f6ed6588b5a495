// Fuzz entry over the CHD open path: header, track metadata and hunk reads
// through libchdr.
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = disc_fuzz_input_file(scratch, "disc.chd", input);
  DiscImage image;
  image.open(path.c_str());
  return disc_fuzz_check_open_image(image, false);
}
