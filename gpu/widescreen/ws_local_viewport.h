// The split-screen local viewport: a two-player side-by-side game played by
// one local player, who sees only their half, widened to fill the screen.
#pragma once

#include <cstdint>

void gpu_local_viewport_set(int on, int slot);
void gpu_local_viewport_set_native_wide(int flag);
void gpu_local_viewport_set_width_sites(const int32_t* addresses, int n);
void gpu_local_viewport_set_state(uint32_t addr, const uint32_t* values, int n);

// True when the split applies with a widened half; the outs given are
// written whenever the display can be split.
bool gpu_local_viewport_geometry(int32_t* x_origin, int32_t* half_width, int32_t* render_width,
                                 int32_t* half_extension);
int32_t gpu_local_viewport_x();
int32_t gpu_local_viewport_render_width();
// Both halves drew within the last 8 frames and the state word matches.
int gpu_local_viewport_state_ok();
void gpu_local_viewport_status(int* state_ok, int* left_age, int* right_age);
int gpu_local_viewport_is_width_site(uint32_t address);
uint32_t gpu_local_viewport_scale_width(uint32_t loaded);
// The width sites for the interpreter's site filter.
int gpu_local_viewport_width_site_count();
void gpu_local_viewport_mark_width_sites(void (*mark)(uint32_t address));

// For the widescreen engine: the viewport is switched on; the split applies
// (native-wide, wider than 4:3, state ok); the half renders native-wide with
// its state ok.
bool ws_local_viewport_on();
bool ws_local_viewport_applies();
bool ws_local_viewport_native_wide_ok();
