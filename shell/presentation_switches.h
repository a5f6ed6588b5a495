// Switches and figures the debugging tools read and set: scanlines, fast
// forward, the movie skip's state and the video figures.
#pragma once

#include <cstdint>

// A strength outside 0..1 (or not a number) keeps the current one.
void shell_set_scanlines(int on, float strength);
bool shell_get_scanlines(float* strength);

bool shell_fast_forward_active();
void shell_set_fast_forward_active(bool active);
void shell_get_fmv_state(int* auto_skip, uint32_t* table_address, uint32_t* movie_id_address, int* no_xa_hold,
                         const char** config_path);

// Each output only when given: the target lines, the reference lines, the
// requested internal scale, whether the window is high-DPI, and the window's
// size and drawable size (0 without a window).
void shell_get_video_info(int32_t* preset_lines, int32_t* reference_lines, int32_t* requested_scale,
                          int32_t* high_dpi, int32_t* window_w, int32_t* window_h, int32_t* pixel_w,
                          int32_t* pixel_h);
