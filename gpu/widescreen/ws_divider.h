// The split-screen divider: in a split picture widened for the local
// player, the game's black line between the halves is drawn into video
// memory only, never into the widened surface. Each returns true when it
// drew the primitive (the command ends there).
#pragma once

#include <cstdint>

bool gpu_ws_divider_quad(const int32_t* xs, const int32_t* ys, uint32_t first_word);
bool gpu_ws_divider_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t first_word);
bool gpu_ws_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t first_word);
