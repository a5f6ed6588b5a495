// The gamepad hotkeys of the settings on player 1's gamepad: the save-state
// menu, the rewind menu, fast forward held and fast forward latched.
#pragma once

#include <cstdint>

// Code 0 is none; 1..26 a button (SDL's code + 1) and 100..111 half an axis
// (axis (code - 100) / 2, odd codes the positive half), both with Back held;
// 1001 and above 1000 + a mask of buttons that must all be down, a single
// button with Back held as well.
bool shell_pad_hotkey_pressed(int32_t code);

// Once a frame: the menus' combinations and the fast-forward toggle act as
// they become pressed. Answers whether the fast-forward hold is pressed.
bool shell_pad_hotkeys_step();
