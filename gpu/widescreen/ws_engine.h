// The widescreen engine's settings, per-frame scene state and the numbers
// every widening step reads: margin, native-wide extension, render width and
// whether the current frame may be widened at all.
#pragma once

#include <cstdint>

using WsMode = int32_t;
constexpr WsMode kWsOff = 0;
constexpr WsMode kWsProjection = 1;
constexpr WsMode kWsNativeWide = 2;

using WsHook = int (*)();

// ---- Setters (the shell passes game.toml's [widescreen] keys through them) ----

void gpu_ws_set_aspect(int32_t num, int32_t den, uint32_t sprite_anchor_addr, uint32_t hud_sprite_squash,
                       WsMode mode);
void gpu_ws_set_full_2d(int flag);
void gpu_ws_set_auto_ui_anchor(int flag);
void gpu_ws_set_auto_ui_proportional(int flag);
void gpu_ws_set_auto_ui_squash(int flag);
void gpu_ws_set_clear_reveal(int flag);
void gpu_ws_set_gte_game_mode(int flag);
void gpu_ws_set_precise_nclip(int flag);
void gpu_ws_set_gameplay_state(uint32_t addr, const uint32_t* values, int n);
void gpu_ws_set_margin_override(int32_t px);
void gpu_ws_set_guard_pixels(int32_t px);
void gpu_ws_set_activation_guard_pixels(int32_t px);
void gpu_ws_set_gameplay_hook(WsHook hook);
void gpu_ws_set_scene_hook(WsHook hook);
void gpu_ws_set_2d_hook(WsHook hook);
void gpu_ws_set_mod_disabled(int flag);
void gpu_ws_set_pass_override(int flag);
int gpu_ws_mod_disabled();

// ---- Queries ----

WsMode gpu_ws_mode();
uint32_t gpu_ws_margin();
int32_t gpu_ws_nw_extension();
int32_t gpu_ws_nw_extension_api();
int32_t gpu_ws_nw_extra_width();
int32_t gpu_ws_render_width();
int32_t gpu_display_width_or_default();
int32_t gpu_display_base_width();
int gpu_ws_nw_active();
int gpu_ws_in_gameplay();
// The reduced projection ratio: proj_num : proj_den (1 : 1 unless projecting).
void gpu_ws_projection_ratio(int32_t* num, int32_t* den);

// ---- Per-frame scene state ----

// Frames in which more than 3 polygons spilled well past the picture's sides,
// and in which the sprite-tag hook last recorded a value.
void gpu_ws_note_spill_frame(uint32_t frame);
void gpu_ws_note_remember_frame(uint32_t frame);
uint32_t gpu_ws_spill_frame();
uint32_t gpu_ws_remember_frame();
// Restores the two saved frames (state loads and checkpoints).
void gpu_ws_restore_frames(uint32_t spill_frame, uint32_t remember_frame);
// Back to the initial scene state: no projections, no hold, nothing cached.
void gpu_ws_reset_scene();
// After a state load: the same, except that this frame's cached 24-bit and
// movie check keeps its value.
void gpu_ws_reset_after_load();
