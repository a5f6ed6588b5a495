// The gamepad hotkeys of the settings on player 1's gamepad: the save-state
// menu, the rewind menu, fast forward held and fast forward latched.
#pragma once

#include <cstdint>

// The combinations in the order of the mods' claimed-shortcut bits.
enum class PadHotkey : int { Rewind = 0, SaveStateMenu = 1, FastForward = 2, FastForwardToggle = 3 };

// Code 0 is none; 1..26 a button (SDL's code + 1) and 100..111 half an axis
// (axis (code - 100) / 2, odd codes the positive half), both with Back held;
// 1001 and above 1000 + a mask of buttons that must all be down, a single
// button with Back held as well unless a mod claimed the combination.
bool shell_pad_hotkey_pressed(PadHotkey which, int32_t code);

// Once a frame before the events: the button of each claimed single-button
// combination is kept from player 1's game input, and stays kept while it
// is held after the claim ends.
void shell_pad_hotkey_masks_step();

// Once a frame: the menus' combinations and the fast-forward toggle act as
// they become pressed. Answers whether the fast-forward hold is pressed.
bool shell_pad_hotkeys_step();
