// Creating the textures, depth-stencil buffers and framebuffers that every
// drawing surface (the video-memory surface, high-resolution windows, wide and
// dynamic-resolution surfaces) is made of.
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"

// A texture sampled by nearest texel, clamped at its edges; storage is only
// allocated when w > 0.
GLuint gl_make_texture(GLint internal, int32_t w, int32_t h, GLenum format, GLenum type);
// A packed 24-bit depth and 8-bit stencil buffer.
GLuint gl_make_depth_stencil(int32_t w, int32_t h);
// A framebuffer drawing into colour (and depth_stencil, when not 0); left bound.
GLuint gl_framebuffer_on(GLuint colour, GLuint depth_stencil);
// Whether f is complete; prints the incomplete line when not. Leaves
// framebuffer 0 bound.
bool gl_framebuffer_complete(GLuint f);
// Forgets errors raised before, so the next check sees only its own.
void gl_drain_errors();
