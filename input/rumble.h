// The game's pad motors on the players' gamepads.
#pragma once

#include <cstdint>

// Sends slot 1's or 2's motor values (small on/off, large 0..255) to that
// player's gamepad: renewed for 100 ms every frame while a motor runs, once
// more when both stop. trace prints each change.
void input_drive_rumble(int slot, uint8_t small, uint8_t large, bool trace);
