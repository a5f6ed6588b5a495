// The scratch surface copies and stencil rebuilds go through.
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"

// Grows a scratch texture of *width x *height to at least w x h within the
// GPU limit, updating the size; 0 when refused, told once per texture.
int gl_ensure_texture_size(GLuint texture, int32_t* width, int32_t* height, int32_t w, int32_t h, const char* name,
                           bool* told);
// The same for the copy/stencil scratch, in surface pixels.
int gl_ensure_scratch_size(int32_t w, int32_t h);
// The same for the high-resolution copy scratch, in window pixels.
int gl_ensure_window_scratch_size(int32_t w, int32_t h);
// Copies a native rectangle of the surface into the scratch at a native
// position (both at surface scale).
void gl_blit_surface_to_scratch(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t to_x, int32_t to_y);
