// The keyboard's share of the pads, as the keyboard bindings provide it. Until
// they register, the keyboard presses nothing and moves no stick.
#pragma once

#include <cstdint>

struct InputKeyboardSource {
  // Loads the bindings beside the program.
  void (*load)(const char* program_path);
  // The pad word of the keys held for player number 1 or 2 (0xFFFF: none).
  uint16_t (*pad_buttons)(int player_number);
  // Puts the held stick keys of that player over the four stick bytes.
  void (*stick_axes)(int player_number, uint8_t sticks[4]);
  // Whether a d-pad key of that player is held.
  bool (*dpad_held)(int player_number);
};

const InputKeyboardSource& input_keyboard_source();
// Replaces the keyboard's source; null entries keep the "no keys" answers.
void input_set_keyboard_source(const InputKeyboardSource& source);
