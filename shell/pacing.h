// The guest cadence (PAL, NTSC or a fixed rate), the host display's refresh,
// the lock of presentation to the display's vsync when the two are within
// 2 %, and the wall-clock pacer the per-frame host step waits on.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

struct PacingState {
  double guest_period_ms = 1000.0 / 59.94;
  double pacing_period_ms = 1000.0 / 59.94;
  int32_t vsync_mode = 1;  // 0 off, 1 on, -1 adaptive, 2 variable refresh
  bool vsync_dropped = false;
  bool native_pacing_by_mod = false;
  int32_t frame_interpolation = 0;
  bool netplay_lockstep = false;
  uint32_t standard_switches_seen = 0;
  uint32_t host_display = 0;
  double host_refresh_hz = 0;
  double host_max_refresh_hz = 0;
  uint64_t refresh_checked_ms = 0;
};
PacingState& shell_pacing();

// The presenters whose swap interval follows the lock (either may be null).
void shell_pacing_attach(SDL_Window* window, SDL_Renderer* renderer);

void shell_update_guest_rate();
// A mod fixed the guest rate (period 0 for uncapped): the video standard no
// longer changes it.
void shell_pacing_set_native(double period_ms);
// Back to the video standard's rate.
void shell_pacing_release_native();
void shell_update_host_refresh(int force, int ignore_throttle);
// Whether the refresh lock holds, from the pacing values alone.
bool shell_refresh_lock_holds(const PacingState& pacing);
int shell_vsync_locked_to_guest();
int shell_vsync_swap_interval();
void shell_apply_swap_interval();
void shell_print_present_cadence();
int shell_pacer_enabled();

// Waits until one period after the previous deadline; a deadline already
// missed by more than a period starts afresh from now. Answers the
// nanoseconds spent waiting.
uint64_t shell_pacer_wait(double period_ms);
// Forgets the pacer's deadline: the next wait starts a new cadence.
void shell_pacer_reset();
