/*
 * Starts from all ones and clears a profile entry's bits as soon as one of its sources is held.
 */
#include "input/button_word.h"

#include <SDL3/SDL_gamepad.h>

#include "input/gamepad_read.h"
#include "input/mapping.h"

uint16_t input_gamepad_buttons(const InputMappingProfile& profile, SDL_Gamepad* gamepad, bool analog,
                               int32_t deadzone, uint32_t held_back_mask) {
  if (gamepad == nullptr) return 0xFFFF;
  const int32_t threshold = deadzone > 0 ? deadzone : input_global_deadzone();
  constexpr uint32_t kStickAxes = 4;
  uint16_t word = 0xFFFF;
  for (const InputMappingEntry& entry : profile.entries) {
    for (const InputSource& source : entry.sources) {
      // Axes 0 to 3 are the sticks; the triggers come after them and still press buttons in analog
      // mode.
      if (analog && source.kind != kSourceButton && source.index < kStickAxes) continue;
      // The index test keeps the shift below 32, where it is defined.
      if (source.kind == kSourceButton && source.index < 32 && (held_back_mask >> source.index) & 1u) continue;
      if (!input_source_active(gamepad, source, threshold)) continue;
      word &= uint16_t(~entry.pad_bits);
      if (!analog) word &= uint16_t(~entry.alias_bits);
      break;
    }
  }
  return word;
}
