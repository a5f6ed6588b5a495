// The save-state menu's modal loop: the guest stands still while the player
// picks a slot with the keyboard, loads or saves it, or closes the menu.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

// The menu key: opens the menu (the key that opened it is ignored until it is
// released) or closes it.
void shell_toggle_savestate_menu(SDL_Keycode opening_key);
// Runs while the menu is open; returns at once when it is closed.
void shell_savestate_menu_loop();
// A keyboard event inside the loop (public for the loop's tests).
void shell_savestate_menu_key(const SDL_KeyboardEvent& key);
// Player 1's gamepad inside the loop at SDL's millisecond tick: the d-pad or
// left stick steps the slot (again every 160 ms while held), South loads,
// West saves, East or the menu's combination pressed anew closes.
void shell_savestate_menu_gamepad_step(uint64_t now_ms);
