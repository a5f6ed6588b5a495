// Fuzz entry over the game_options.toml reader: a refusal is an exception
// with a message (naming the first byte that is not UTF-8, if any), every accepted declaration is one the options store can arm.
#include <exception>

#include "config/game_options.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_toml.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::filesystem::path path = fuzz_toml_write("options.toml", input);
  const std::string owed = fuzz_owed_utf8_refusal(input, path);
  try {
    const std::vector<GameOptionSpec> specs = config_load_game_options_toml(path);
    if (!owed.empty()) return fuzz_check_utf8_refusal(owed, false, "");
    for (const GameOptionSpec& spec : specs) {
      if (spec.size != 1 && spec.size != 2) return "option " + spec.name + " of size " + std::to_string(spec.size);
      if (spec.has_range && spec.max < spec.min) return "option " + spec.name + " with max below min";
    }
  } catch (const std::exception& error) {
    if (!*error.what()) return "refusal without a message";
    return fuzz_check_utf8_refusal(owed, true, error.what());
  }
  return "";
}
