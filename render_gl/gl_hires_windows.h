// High-resolution windows: column ranges of video memory held at the
// internal scale while the full surface stays at 1x. Batches drawn into the
// surface are queued and replayed into every window they overlap.
#pragma once

#include <cstdint>

#include "render_gl/gl_batches.h"
#include "render_gl/gl_functions.h"

struct GlHiresWindow {
  int32_t x0, x1;  // VRAM columns, x1 exclusive
  GLuint colour, framebuffer, depth_stencil;
};

constexpr int kMaxHiresWindows = 4;

struct GlHiresWindows {
  GlHiresWindow list[kMaxHiresWindows];
  int32_t count;
  int32_t made;  // windows allocated since start-up
  bool fit_warned, alloc_warned;
};

extern GlHiresWindows gl_windows;

// Allocates one window taking over the windows whose bits are set in
// replace_mask; its index or -1.
int32_t gl_alloc_hires_window(int32_t x0, int32_t x1, uint32_t replace_mask);
// Clears a VRAM rectangle (colour with mask bit 0, stencil 0) in every window.
void gl_clear_hires_windows(int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b);
// Brings the windows up to date over a rectangle the surface was rewritten
// in (uploads, copies): its pixels scaled up, stencil from their mask bits.
void gl_hires_windows_take_surface(int32_t x, int32_t y, int32_t w, int32_t h);
// Repeats a copy (wrapped positions, w x h within video memory) in the
// windows over the destination columns they hold: source columns a window
// holds keep its resolution, the others come from the surface's copy in the
// copy/stencil scratch, scaled up.
void gl_hires_windows_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
// Replays the queued batches into the windows and empties the queue.
void gl_flush_hires_windows();
// Rebuilds stencil bit 0 of the windows from their colour alpha over a
// rectangle of video memory.
void gl_rebuild_hires_window_stencils(int32_t x, int32_t y, int32_t w, int32_t h);
// Deletes every window and empties the queue.
void gl_delete_hires_windows();
// The window whose columns contain x .. x + w, or null.
const GlHiresWindow* gl_hires_window_containing(int32_t x, int32_t w);
// Video memory the windows take now: colour and depth-stencil.
uint64_t gl_hires_windows_bytes();

// Queues a batch just drawn into the surface for the windows its draw area
// overlaps and, given a wide target, for that wide surface; replays what
// waits when the queue cannot grow. False when a wide target was given and
// could not be queued: the caller draws it at once.
bool gl_queue_flat_for_windows(const FlatVertex* vertices, int32_t count, const GlFlatRecordState& state,
                               const GlWideTarget* wide);
bool gl_queue_textured_for_windows(const TexturedVertex* vertices, int32_t count, const GlTexturedKey& key,
                                   bool any_filter, bool check_mask, const GlWideTarget* wide);
// Forgets the queued batches without drawing them.
void gl_drop_hires_queue();
// Queued batches not yet replayed.
int32_t gl_hires_queue_length();

// Makes stencil bit 0 of a rectangle (surface pixels) of a framebuffer equal
// the mask bit held in its colour alpha, in tiles through the scratch.
void gl_rebuild_stencil_rect(GLuint framebuffer, int32_t width, int32_t height, int32_t x, int32_t y,
                             int32_t w, int32_t h);
