// The widescreen engine: settings, margins, the per-frame decision, the
// adjustment of primitives, and the answers the GTE asks for.
#pragma once

#include <cstdint>

#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_backdrop.h"
#include "gpu/widescreen/ws_bg2d.h"
#include "gpu/widescreen/ws_camera.h"
#include "gpu/widescreen/ws_coverage.h"
#include "gpu/widescreen/ws_cull.h"
#include "gpu/widescreen/ws_dispatch.h"
#include "gpu/widescreen/ws_divider.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_geometry.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_sites.h"
#include "gpu/widescreen/ws_status.h"
#include "gpu/widescreen/ws_surface.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

// Counts projections per frame (1 per RTPS, 3 per RTPT) and says whether the
// current frame stays 4:3.
void gpu_ws_count_gte_projections(int32_t n);
int gpu_ws_frame_is_2d();
// True while the widescreen engine wants NCLIP's precise sign (precise NCLIP
// with a margin above zero).
int gpu_ws_nclip_widening_active();
