// Fuzz entry over the single-image reader: the input as a .bin of raw or
// 2048-byte sectors, read sector by sector.
#include "tests/cdrom/disc_fuzz_checks.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = disc_fuzz_input_file(scratch, "disc.bin", input);
  DiscImage image;
  const bool opened = image.open(path.c_str());
  if (opened != !input.empty()) return opened ? "an empty file opened" : "a non-empty file did not open";
  uint8_t raw = 2;
  if (disc_image_is_raw(path.c_str(), &raw) != opened) return "the raw test and open disagree";
  return disc_fuzz_check_open_image(image, true);
}
