// The bloom mask: the stencil marks (bit 1) of the framebuffer a present
// reads, turned into an image-sized texture that effects read as "mask".
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"

// Chooses the stencil of the framebuffer a present reads (the video-memory
// surface, a high-resolution window or a wide surface) over the source
// rectangle, given in native pixels of the native_w x native_h its colour
// covers. Nothing is chosen while no effect reads the mask.
void gl_select_bloom_mask(GLuint framebuffer, float native_w, float native_h, float x, float y, float w, float h);
// Forgets the choice; the chain does so after each run.
void gl_clear_bloom_mask();
// The mask for an image of w x h: built from the chosen source when allowed,
// else the one an earlier run built for that size; 0 when there is none.
GLuint gl_postfx_mask_texture(bool allowed, int w, int h);
void gl_postfx_release_mask();
