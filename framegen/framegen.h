// Frame generation and render passes: what other subsystems may use.
#pragma once

#include <cstdint>

// What the bus asks of render passes, and what the OpenGL renderer asks of
// frame generation (rescale programs, blending): the tables there.
#include "core/hooks/renderpass.h"
#include "render_gl/hooks/framegen.h"

// Fills the renderer's table (render_gl/hooks/framegen.h) with frame
// generation's answers.
void framegen_install_hooks();

// The highest scale level; 0 or 1 while the scale is fixed.
int dynres_get_ceiling();

// Presentation-only temporal blending: between guest frames the OpenGL
// renderer presents blends of its last two captured pictures.
// on: blending asked for; the present rate (0: the host refresh) never falls
// below the guest rate; kind 0 linear, 1 change-adaptive, 2 hold.
void set_interpolation(int32_t on, double host_hz, double present_rate, double guest_rate, int32_t kind);
// 1 while blending is on and the shell does not hold it.
int framegen_blend_active();
void framegen_set_blend_hold(int32_t hold);
