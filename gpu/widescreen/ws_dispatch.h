// What the GP0 dispatch tells the widescreen engine about each complete
// command before it runs: Gouraud polygons, polygons spilling past the
// picture's sides, and the sprite coverage grid's marks.
#pragma once

#include <cstdint>

// Returns at once for everything but the Gouraud note with widescreen off.
// True when the command is a split-screen centre HUD part to draw once in
// each half (the dispatch then runs it twice, as duplicate sides 0 and 1).
bool gpu_ws_note_command(uint8_t opcode);

// The last frame with a Gouraud polygon, and whether the current frame had one.
uint32_t gpu_ws_gouraud_frame();
int gpu_ws_gouraud_seen_this_frame();
// Edge-spilling polygons counted in the frame before the latest counted one
// (0 when that frame was not the one just before).
uint32_t gpu_ws_spill_count_prev();
