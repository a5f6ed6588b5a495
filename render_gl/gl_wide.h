// Native-wide surfaces: up to four framebuffers wider than the console's
// display, one per display buffer, into which the game's primitives are
// drawn a second time without the horizontal clip.
#pragma once

#include <cstdint>

#include "render_gl/gl_batches.h"
#include "render_gl/gl_functions.h"

constexpr int kWideSurfaceSlots = 4;

struct GlWideSurface {
  int32_t key = -1;  // the display buffer's VRAM x
  GLuint framebuffer, colour, depth_stencil;
  int32_t scale;
  // Where stencil bit 0 may disagree with the mask bit, native pixels of the
  // surface, exclusive ends; empty when x1 <= x0 or y1 <= y0.
  int32_t dirty_x0, dirty_x1, dirty_y0, dirty_y1;
};

struct GlWideState {
  int32_t width, extension;  // native pixels; width 0: no surfaces
  int32_t current = -1;      // slot drawn into, -1 none
  GlWideSurface surfaces[kWideSurfaceSlots];
  int32_t clip_enable, clip_x_offset, clip_left, clip_right;
  bool limit_warned;
  bool backdrop_drawing;  // a backdrop rectangle fills the surface itself
  double elapsed_ms;
  uint64_t calls;
  uint64_t stretched_batches;  // this frame's, handed to the presentation
};

extern GlWideState gl_wide;

// The framebuffer of the key's surface, made on demand; 0 when impossible.
GLuint gl_wide_surface_for_key(int32_t key);
void gl_delete_wide_surfaces();
// Unites a rectangle (native pixels, exclusive ends) into a slot's dirty
// rectangle; slots above 3 and empty rectangles are ignored.
void gl_mark_wide_dirty(int32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Unites where a batch lands on the current surface after its stretch at
// into that surface's dirty rectangle, two pixels beyond its vertices (x and
// y lead each vertex, stride floats apart). Masked batches mark nothing:
// their stencil stays exact.
void gl_mark_wide_dirty_from_vertices(const float* vertices, int32_t count, int32_t stride, const GlPlacement& at,
                                      bool check_mask);
// Copies the canonical band of video memory (from the surface or the
// windows) into the key's wide surface.
void gl_wide_refresh_center(GLuint framebuffer, int32_t key);
// Rebuilds stencil bit 0 of the current surface over its dirty rectangle
// when a masked draw is about to need it.
void gl_rebuild_wide_stencil_if_needed();
// Rebuilds a slot's dirty rectangle; with margins_only only the parts outside
// the canonical band, the band staying dirty.
void gl_rebuild_wide_stencil(int32_t slot, bool margins_only);

// A rectangle spanning the current surface's whole band is a backdrop: drawn
// into video memory, then across the whole wide surface; false for others.
bool gl_draw_wide_backdrop(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);

// The stretch class of a primitive for the current wide surface: 0 normal,
// 1 backdrop (stretched whole), 2 textured edge (stretched beyond the band).
int32_t gl_wide_class_on_surface(const int32_t* xs, int32_t count, bool textured);
inline int32_t gl_wide_class(const int32_t* xs, int32_t count, bool textured) {
  return gl_wide.current < 0 ? 0 : gl_wide_class_on_surface(xs, count, textured);
}

// Brings every wide surface's stencil up to date when the surface's mask
// stencil is rebuilt.
void gl_rebuild_all_wide_stencils();

// Draws a batch just drawn into the surface again into the current wide
// surface, unless the display copy of the surface already covers it, or
// queues it there: the queued target (filled in) when it was queued, else null.
const GlWideTarget* gl_replicate_flat_to_wide(const FlatVertex* vertices, int32_t count,
                                              const GlFlatRecordState& state, int32_t wide_class,
                                              GlWideTarget* queued);
const GlWideTarget* gl_replicate_textured_to_wide(const TexturedVertex* vertices, int32_t count,
                                                  const GlTexturedKey& key, bool any_filter, bool check_mask,
                                                  GlWideTarget* queued);
