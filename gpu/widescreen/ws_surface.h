// The native-wide surface: how wide the renderer's wide buffers are and
// whether the current draw area is a displayed buffer drawn wide.
#pragma once

#include <cstdint>

// Pushes width, extension, clip and the selected buffer to the backend;
// called after the aspect, the draw area or a loaded state changes.
void gpu_ws_update_backend_surface();
// Whether the draw area is (part of) a displayed buffer, and its VRAM X.
bool gpu_ws_draw_area_buffer_x(int32_t* buffer_x);
// The same for the margin fill of a tagged background: with the split on,
// only the local half.
bool gpu_ws_fill_buffer_x(int32_t* buffer_x);
// Once a frame with `clear_reveal` in native-wide mode: blacks out both
// margins of every display buffer, so nothing stale shows where the
// widened picture reveals more than the game draws.
void gpu_ws_clear_reveal_margins();
