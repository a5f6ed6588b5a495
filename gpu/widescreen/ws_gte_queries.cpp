// The widescreen engine's answers to the GTE. This file is a link set of its
// own so that the GTE's tests can script the answers; it reaches the engine
// through the table the engine fills at GPU start-up, so that tools linking
// the core without a machine do not pull the whole GPU in. Until then the
// answers are neutral: nothing counted, no frame 2D, no NCLIP widening.
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_gte_link.h"

void gpu_ws_count_gte_projections(int32_t n) {
  if (ws_gte_link.count_projections) ws_gte_link.count_projections(n);
}

int gpu_ws_frame_is_2d() { return ws_gte_link.frame_is_2d ? ws_gte_link.frame_is_2d() : 0; }

int gpu_ws_nclip_widening_active() { return ws_gte_link.nclip_widening ? ws_gte_link.nclip_widening() : 0; }
