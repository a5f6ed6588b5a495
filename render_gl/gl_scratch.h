// The scratch surface copies and stencil rebuilds go through.
#pragma once

#include <cstdint>

// Grows the scratch texture to at least w x h surface pixels within the GPU
// limit; 0 (with a message) when refused.
int gl_ensure_scratch_size(int32_t w, int32_t h);
// Copies a native rectangle of the surface into the scratch at a native
// position (both at surface scale).
void gl_blit_surface_to_scratch(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t to_x, int32_t to_y);
