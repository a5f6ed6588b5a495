// The widescreen engine, as the GTE uses it.
#pragma once

#include <cstdint>

// Counts projections per frame and says whether the current frame draws only
// 2D (answered neutrally until the widescreen engine exists).
void gpu_ws_count_gte_projections(int32_t n);
int gpu_ws_frame_is_2d();
// True while the widescreen engine wants NCLIP's precise sign (precise NCLIP
// with a margin above zero).
int gpu_ws_nclip_widening_active();
