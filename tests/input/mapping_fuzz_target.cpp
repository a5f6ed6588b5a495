// Fuzz entry over the input.ini reader: whatever the text, the 24 inputs keep
// their names and bits, every source names a real SDL button or a half of a
// real SDL axis, and the deadzone stays within SDL's axis range.
#include <SDL3/SDL_gamepad.h>

#include <sstream>

#include "input/mapping.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::string check_profile(const InputMappingProfile& profile, const InputMappingProfile& builtin) {
  for (int i = 0; i < kPadInputs; ++i) {
    const InputMappingEntry& entry = profile.entries[i];
    if (std::string(entry.name) != builtin.entries[i].name || entry.pad_bits != builtin.entries[i].pad_bits ||
        entry.alias_bits != builtin.entries[i].alias_bits)
      return "an input changed its name or bits";
    for (const InputSource& source : entry.sources) {
      if (source.kind == kSourceButton && source.index >= SDL_GAMEPAD_BUTTON_COUNT) return "a button out of range";
      if ((source.kind == kSourceAxisPositive || source.kind == kSourceAxisNegative) &&
          source.index >= SDL_GAMEPAD_AXIS_COUNT)
        return "an axis out of range";
      if (source.kind < kSourceButton || source.kind > kSourceAxisNegative) return "a source of no kind";
    }
  }
  return "";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  static const InputMappingProfile builtin = input_builtin_profile();
  const std::string text(input.begin(), input.end());
  std::istringstream in(text);
  input_mapping_read(in);
  if (input_global_deadzone() < 0 || input_global_deadzone() > 32767) return "a deadzone outside 0..32767";
  if (std::string broken = check_profile(input_default_profile(), builtin); !broken.empty()) return broken;
  // A device section named in the text reads back as a profile of its own.
  const size_t header = text.find("[mapping.");
  if (header != std::string::npos) {
    const size_t end = text.find_first_of("]\n", header);
    std::string guid = text.substr(header + 9, end == std::string::npos ? std::string::npos : end - header - 9);
    if (const InputMappingProfile* device = input_find_device_profile(guid))
      if (std::string broken = check_profile(*device, builtin); !broken.empty()) return broken;
  }
  return "";
}
