// GL state shared by every draw into the video-memory surface: binding it,
// the semi-transparency blend and the mask bit in stencil bit 0.
#pragma once

#include <cstdint>

// Binds the scaled surface, full viewport, scissor on: the draw area times
// the scale when limit_to_draw_area, else the whole surface.
void gl_bind_vram_surface(bool limit_to_draw_area);
// Blending for a semi value (-1 opaque, 0..3 the console's modes).
void gl_apply_semi_blend(int32_t semi);
// Stencil bit 0 per the set-mask and check-mask rule.
void gl_apply_mask_stencil(bool set_mask, bool check_mask);
// Blending, stencil, depth and scissor off, default framebuffer, no program.
void gl_leave_surface();
// The same state reset, the surface, program and vertex array kept bound: a
// software rasteriser ends its scene when a program that samples a texture
// it is drawing into gets bound again.
void gl_reset_surface_state();
// Scissor of a native rectangle on a target drawn at scale s.
void gl_scissor_native(int32_t x, int32_t y, int32_t w, int32_t h, int32_t s);
// Draws the two triangles of a native rectangle through the bound copy program.
void gl_draw_copy_rect(float x0, float y0, float x1, float y1);
