// Neutral widescreen answers until the widescreen engine exists: no frame is
// treated as 2D-only and projections are not counted.
#include "gpu/widescreen.h"

void gpu_ws_count_gte_projections(int32_t) {}
int gpu_ws_frame_is_2d() { return 0; }
int gpu_ws_nclip_widening_active() { return 0; }
