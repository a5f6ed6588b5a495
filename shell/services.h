// Host-side shell state other subsystems reach without knowing the frame
// step: frame hooks, save-state notices, scanlines, display geometry, present
// shots, the guest-RAM reader and the text image guard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/text_guard.h"

// ---- Frame hooks: run by the frame step in registration order ----
using ShellFrameHook = void (*)();
void shell_add_frame_hook(ShellFrameHook hook);
void shell_run_frame_hooks();
void shell_frame_hooks_destroy();

// ---- Save-state results ----
// The notice text, slot shown 1-based ("Loaded slot 1", "Save failed slot 12").
void shell_savestate_result_text(int is_load, int slot, int ok, char* text, size_t size);
void shell_notify_savestate_result(int is_load, int slot, int ok);
void shell_notify_savestate_refused(int op, int slot, const char* reason);
// The input hold after a load: the earliest and latest end, on SDL's
// millisecond tick (compared by their signed 32-bit difference).
struct ShellInputHold {
  uint32_t earliest_end_ms;
  uint32_t latest_end_ms;
  bool armed;
};
const ShellInputHold& shell_post_load_input_hold();

// ---- Scanlines ----
// A strength outside 0..1 (or not a number) keeps the current one.
void shell_set_scanlines(int on, float strength);
bool shell_get_scanlines(float* strength);

// ---- Fast forward and movies ----
bool shell_fast_forward_active();
void shell_set_fast_forward_active(bool active);
void shell_get_fmv_state(int* auto_skip, uint32_t* table_address, uint32_t* movie_id_address, int* no_xa_hold,
                         const char** config_path);

// ---- Display geometry ----
void shell_set_native_wide(bool on);
bool shell_native_wide();
// Adaptive: the mods' adaptive policy. Otherwise a fixed aspect of 4:3 or
// wider, each term 1..99.
bool shell_set_display_aspect(uint32_t num, uint32_t den, int adaptive);
// Hands the display aspect to the GTE and the widescreen engine: 4:3 until
// the game's entry is reached, then the chosen mode.
void shell_apply_display_geometry();
// Widescreen mode last handed over: -1 none, 0 off, 1 projection, 2 native-wide.
int32_t shell_applied_widescreen_mode();

// ---- Present shots (the request may be served on the present thread) ----
bool shell_request_present_shot(const char* path);
bool shell_take_present_shot_request(char* path, int capacity);
void shell_present_shot_done(bool wrote);
uint32_t shell_present_shot_seq();
bool shell_present_shot_wrote();

// ---- Host fix-ups around boots and save states ----
// Before a BIOS image is activated: the per-frame host step starts afresh.
void shell_reset_frame_state();
// After a save state was loaded: the frame step's transient state is reset
// and the post-load probe armed when PSX_POST_LOAD_PROBE asks for it.
void shell_after_state_load();
// After the determinism self-check restored a state: the lighter fix-ups.
void shell_after_state_restore();

// ---- Window ----
// False unless both lie in 64..16384 and the window exists; otherwise asks
// SDL to resize the window.
bool shell_set_window_size(int32_t width, int32_t height);

// ---- Start-up services ----
// Little-endian read of width (1, 2 or 4) bytes of main RAM at address
// masked to the RAM size; 0 without RAM or for width 0.
uint32_t shell_guest_ram_read(uint32_t address, uint32_t width);

// ---- Video figures for debugging tools ----
// Each output only when given: the target lines, the reference lines, the
// requested internal scale, whether the window is high-DPI, and the window's
// size and drawable size (0 without a window).
void shell_get_video_info(int32_t* preset_lines, int32_t* reference_lines, int32_t* requested_scale,
                          int32_t* high_dpi, int32_t* window_w, int32_t* window_h, int32_t* pixel_w,
                          int32_t* pixel_h);
