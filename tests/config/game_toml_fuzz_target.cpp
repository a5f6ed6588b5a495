// Fuzz entry over the game.toml reader: a refusal is an exception with a
// message (naming the first byte that is not UTF-8, if any), an accepted file
// reads the same twice.
#include <exception>

#include "config/config.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"
#include "tests/support/fuzz_toml.h"

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch{FuzzScratch::ProjectRoot{}};
  const std::filesystem::path path = scratch.write("game.toml", input);
  const std::string owed = fuzz_owed_utf8_refusal(input, path);
  uint32_t fingerprint = 0;
  try {
    const GameConfig config = config_load_game_toml(path);
    if (!owed.empty()) return fuzz_check_utf8_refusal(owed, false, "");
    if (config.game_toml_path != path) return "game_toml_path is " + config.game_toml_path.string();
    fingerprint = config_site_fingerprint(config);
  } catch (const std::exception& error) {
    if (!*error.what()) return "refusal without a message";
    return fuzz_check_utf8_refusal(owed, true, error.what());
  }
  if (config_site_fingerprint(config_load_game_toml(path)) != fingerprint) return "two reads of one file differ";
  return "";
}
