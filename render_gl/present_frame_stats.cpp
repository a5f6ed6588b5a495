#include <utility>

#include "gpu/widescreen/ws_tags.h"
#include "render_gl/gl_wide.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

void gl_take_stretch_counters() { gl_present.last_frame.stretch_tagged = gpu_ws_stretch_counters_take(); }

void gl_end_frame_stats() {
  gl_present.last_frame.stretched_batches = std::exchange(gl_wide.stretched_batches, 0);
  // On the worker the emulation thread took them as it recorded the present.
  if (!gl_on_render_thread()) gl_take_stretch_counters();
}

GlFrameStats gl_last_frame_stats() { return gl_present.last_frame; }
