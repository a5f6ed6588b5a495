#include <utility>

#include "gpu/widescreen/ws_tags.h"
#include "render_gl/gl_wide.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

void gl_end_frame_stats() {
  GlFrameStats& last = gl_present.last_frame;
  last.stretched_batches = std::exchange(gl_wide.stretched_batches, 0);
  last.stretch_tagged = gpu_ws_stretch_counters_take();
}

GlFrameStats gl_last_frame_stats() { return gl_present.last_frame; }
