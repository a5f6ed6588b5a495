// Post-processing: the four preset slots, their settings and the chain that
// runs them over the presented image.
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"
#include "render_gl/preset_format.h"

enum PostFxSlot { kSlotBloom = 0, kSlotUser = 1, kSlotFxaa = 2, kSlotFxaaHq = 3, kPostFxSlots = 4 };

// A texture the chain draws into, with its framebuffer.
struct PostFxTarget {
  GLuint texture, fbo;
  int w, h;
};
// Creates or re-specifies the target's texture at w x h: format -1 one 8-bit
// channel, 1 RGBA half float, else RGBA8.
void gl_postfx_size_target(PostFxTarget* target, int w, int h, int format, bool linear);
void gl_postfx_release_target(PostFxTarget* target);

// Loads a slot on first use; 1 when it is loaded, 0 when it failed (once).
int gl_postfx_load_slot(int slot);
// Whether presentation should run the chain at all.
bool gl_postfx_wanted();
// Runs the effects over the window rectangle (x, y, w, h); 0.
int gl_run_postfx_chain(int mask_allowed, int real_frame, int x, int y, int w, int h);
// Deletes the GL objects of one slot's passes, or of them all; parsed
// presets stay.
void gl_postfx_release_slot(int slot);
void gl_postfx_release();

struct PostFxCounters {
  uint64_t chain_runs, bloom_runs, reused_passes, program_builds, aa_runs;
};
PostFxCounters gl_postfx_counters();
