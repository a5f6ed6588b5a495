// Choices mods may make about presentation, pacing and input. Each policy
// checks its arguments, stores the choice, prints the chosen line on standard
// output or the refused line on standard error, and returns 1 or 0.
#pragma once

#include <cstdint>

struct ControllerPresentationInput;

struct ShellModRumble {
  uint8_t small_on;
  uint8_t large;
  uint8_t active;
  uint32_t stamp;
};

// What the mods chose; -1 is "no choice" where a value can be absent.
struct ShellModChoices {
  bool adaptive_aspect = false;
  uint32_t adaptive_limit_num = 16;  // 0:0 no upper limit
  uint32_t adaptive_limit_den = 9;
  int32_t interp_blend = 0;
  int32_t interp_source = 0;
  char bezel_path[512] = {};
  int32_t load_accel_multiplier = -1;
  int32_t load_accel_release_frames = -1;
  int32_t disc_speed_divisor = -1;
  int32_t disc_instant_budget = -1;
  int32_t controller_mode[2] = {-1, -1};
  int32_t texture_filter = -1;
  uint32_t claimed_shortcuts = 0;  // bit 0 rewind, 1 save-state menu, 2 fast forward, 3 its toggle
  ShellModRumble rumble[2] = {};
  uint32_t rumble_frame = 0;
};

ShellModChoices& shell_mod_choices();
// Back to no choice, as the mod policy window opens.
void shell_mod_choices_reset();

int shell_mod_select_fixed_aspect(uint32_t num, uint32_t den);
// Load acceleration: multiplier 0 (not capped) to 1024, release frames 0 to 60.
int shell_mod_select_load_accel(uint32_t multiplier, uint32_t release_frames);
// Disc speed: a divisor of 1 to 1024, or divisor 0 with an instant budget of 1 to 256.
int shell_mod_select_disc_speed(uint32_t divisor, uint32_t instant_budget);
// Bezel artwork path; selects the OpenGL renderer.
int shell_mod_select_bezel(const char* path);
// 0:0 fits the window with no upper limit.
int shell_mod_select_adaptive_aspect(uint32_t num, uint32_t den);
// Native guest VBlank pacing: 0 uncapped or 60..1000 frames per second.
int shell_mod_select_vblank_pacing(uint32_t rate);
// Presentation-only blending: 0 the display's rate or 60..1000 presents per second.
int shell_mod_select_interpolated_fps(uint32_t rate);
int shell_mod_select_interp_blend(uint32_t blend);
int shell_mod_select_interp_source(uint32_t source);
int shell_mod_select_auto_skip_fmv(int32_t value);
int shell_mod_select_controller_mode(uint32_t player, uint32_t mode);
// The pad pipeline asks the callback for the player's pad mode (1 analog, 2
// digital) each frame; the port starts in initial_mode, taking configuration
// commands when config_allowed is set.
int shell_mod_select_controller_presentation(uint32_t player,
                                             uint32_t (*callback)(const ControllerPresentationInput* input),
                                             uint32_t initial_mode, int32_t config_allowed);
void shell_mod_set_texture_filter(int32_t mode);
int shell_mod_claim_shortcut(uint32_t index);
int shell_mod_set_auto_ui_proportional(int32_t flag);
int shell_mod_block_savestates(int32_t flag);
int shell_mod_disable_savestates(int32_t flag);
int shell_mod_rumble(uint32_t player, uint32_t small, uint32_t large);
int shell_mod_set_smooth_60fps(int32_t flag);

// The frame step's side of mod rumble: one tick a frame; a request acts for
// the 8 frames after it was made, raising the motors to what it asked.
void shell_mod_rumble_tick();
void shell_mod_rumble_apply(uint32_t player, uint8_t* small, uint8_t* large);

// The mod policy window of start-up: every mod-owned choice back to no
// choice, the mods' boot callbacks, then what they chose is read back.
void shell_open_mod_policy_window();
