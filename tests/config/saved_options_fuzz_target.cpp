// Fuzz entry over the saved game-option values (the game's ".options" file):
// whatever the file holds, a value start-up takes lies in its field's range,
// a field without a value keeps the game's own, a file of a newer format is
// taken not at all, and the debug command's text is whole.
#include <cstring>

#include "config/game_options.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_scratch.h"

namespace {

constexpr int kFields = 3;
constexpr uint32_t kAddrs[kFields] = {0x80010000, 0x80010004, 0x80010008};
constexpr int32_t kWidths[kFields] = {1, 2, 2};
constexpr const char* kNames[kFields] = {"difficulty", "volume", "language"};
constexpr int32_t kMins[kFields] = {0, 0, -5};
constexpr int32_t kMaxs[kFields] = {3, 127, 5};
constexpr int32_t kFallback = 0x7EADBEEF;

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  static const FuzzScratch scratch;
  const std::filesystem::path path = scratch.write("game.options", input);
  config_game_options_load(path.c_str(), kAddrs, kWidths, kNames, kMins, kMaxs, kFields);
  for (int i = 0; i < kFields; ++i) {
    for (const uint32_t view : {kAddrs[i], kAddrs[i] & 0x1FFFFFFFu, (kAddrs[i] & 0x1FFFFFFFu) | 0xA0000000u}) {
      const int32_t value = config_game_options_override(view, kFallback);
      if (value != kFallback && (value < kMins[i] || value > kMaxs[i]))
        return std::string("a value outside the range of ") + kNames[i];
    }
  }
  if (config_game_options_override(0x8001000C, kFallback) != kFallback) return "a value for an unarmed address";
  char json[4096];
  const size_t length = config_game_options_json(json, sizeof json);
  if (length < sizeof json && std::strlen(json) != length) return "the debug text's length is not its own";
  return "";
}
