// Fuzz entry over the BIOS profile reader: a refusal is an exception with a
// message (naming the first byte that is not UTF-8, if any), an accepted profile names its file and reads the same twice.
#include <exception>

#include "config/bios_profile.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"
#include "tests/support/fuzz_toml.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch{FuzzScratch::ProjectRoot{}};
  const std::filesystem::path path = scratch.write("bios.toml", input);
  const std::string owed = fuzz_owed_utf8_refusal(input, path);
  BiosProfile first;
  try {
    first = config_load_bios_profile(path);
  } catch (const std::exception& error) {
    if (!*error.what()) return "refusal without a message";
    return fuzz_check_utf8_refusal(owed, true, error.what());
  }
  if (!owed.empty()) return fuzz_check_utf8_refusal(owed, false, "");
  if (first.profile_path != path) return "profile_path is " + first.profile_path.string();
  const BiosProfile second = config_load_bios_profile(path);
  if (second.load_address != first.load_address || second.entry_pc != first.entry_pc ||
      second.text_size != first.text_size || second.image_path != first.image_path)
    return "two reads of one file differ";
  return "";
}
