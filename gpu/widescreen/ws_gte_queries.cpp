// The widescreen engine's answers to the GTE, which reaches them through the
// table the GPU installs (gpu_install_hooks), and to the shell and renderer.
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_state.h"

void gpu_ws_count_gte_projections(int32_t n) { ws_count_projections(n); }

int gpu_ws_frame_is_2d() { return ws_decide_frame_is_2d(); }

int gpu_ws_nclip_widening_active() { return ws_nclip_widening(); }
