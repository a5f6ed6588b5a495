/*
 * Joins the keybind table and the mouse controls to the pad pipeline through function pointers
 * that input_install_hooks hands over. The keyboard functions fetch SDL's key state array at each
 * call and pass it to the held tests. The mouse functions ignore their context pointer and turn
 * the raw present and type bytes into flags.
 */
#include "input/install_hooks.h"

#include <SDL3/SDL_keyboard.h>

#include "input/keybinds.h"
#include "input/mouse_controls.h"
#include "input/pad_sources.h"
#include "input/pad_sources_keyboard.h"

namespace {

constexpr uint16_t kNothingPressed = 0xFFFF;
constexpr uint8_t kAnalogPad = 1;

uint16_t keyboard_pad_buttons(int player) {
  const int32_t word = input_keybind_pad_buttons(SDL_GetKeyboardState(nullptr), player);
  // The word is active-low, so a player without a valid word (-1) reads as all buttons released.
  return word < 0 ? kNothingPressed : uint16_t(word);
}

void keyboard_stick_axes(int player, uint8_t sticks[4]) {
  input_keybind_stick_axes(SDL_GetKeyboardState(nullptr), player, sticks);
}

bool keyboard_dpad_held(int player) { return input_keybind_dpad_held(SDL_GetKeyboardState(nullptr), player); }

void release_mouse(void*) { input_mouse_release(); }

void mouse_stick(void*, uint8_t present, uint8_t type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
  input_mouse_pad_stick(present != 0, type == kAnalogPad, buttons, rx, ry);
}

}  // namespace

void input_install_hooks() {
  input_set_keyboard_source({input_load_keybinds, keyboard_pad_buttons, keyboard_stick_axes, keyboard_dpad_held});
  input_set_local_mouse(release_mouse, mouse_stick);
}
