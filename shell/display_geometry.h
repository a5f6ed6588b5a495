// The display's geometry: native-wide, the aspect, and handing both to the
// GTE and the widescreen engine.
#pragma once

#include <cstdint>

void shell_set_native_wide(bool on);
bool shell_native_wide();
// Adaptive: the mods' adaptive policy. Otherwise a fixed aspect of 4:3 or
// wider, each term 1..99.
bool shell_set_display_aspect(uint32_t num, uint32_t den, int adaptive);
// Hands the display aspect to the GTE and the widescreen engine: 4:3 until
// the game's entry is reached, then the chosen mode.
void shell_apply_display_geometry();
// Widescreen mode last handed over: -1 none, 0 off, 1 projection, 2 native-wide.
int32_t shell_applied_widescreen_mode();
