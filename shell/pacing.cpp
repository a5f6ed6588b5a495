/*
 * Keeps one pacing state with the guest's frame period, the host's refresh and the period frames
 * are paced to. A change of video standard or display recomputes the paced period; when the two
 * rates are close, the display's own rate is taken and vsync may carry the cadence. A window must
 * be attached before the display can be measured, and a renderer before its vsync can be set. The
 * wall-clock wait keeps its own deadline and takes the period from its caller.
 */
#include "shell/pacing.h"

#include <SDL3/SDL.h>

#include <cmath>

#include "core/timing/vblank.h"
#include "diag/frame_latency.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr double kPalPeriodMs = 20.0;
constexpr double kNtscPeriodMs = 1000.0 / 59.94;

PacingState pacing;
SDL_Window* paced_window = nullptr;
SDL_Renderer* paced_renderer = nullptr;
uint64_t pacer_deadline_ns = 0;

double guest_hz(double period_ms) { return period_ms > 0 ? 1000.0 / period_ms : 0; }

// At 59.94 Hz the margin is about 1.2 Hz, so a 60 Hz panel matches and a 75 Hz one does not.
bool within_two_percent(double refresh, double guest) { return std::fabs(refresh - guest) <= 0.02 * guest; }

double env_rate(const char* name) {
  return platform_env_real_parse(platform_env_text(name), 0);
}

// The window display's refresh and the highest refresh it offers at the
// current mode's size; zeros when unknown.
void measure_display(SDL_DisplayID display, double* refresh, double* max) {
  *refresh = 0;
  *max = 0;
  const SDL_DisplayMode* current = SDL_GetCurrentDisplayMode(display != 0 ? display : SDL_GetPrimaryDisplay());
  if (current == nullptr || current->refresh_rate <= 0) return;
  *refresh = current->refresh_rate;
  *max = current->refresh_rate;
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(current->displayID, &count);
  for (int i = 0; modes != nullptr && i < count; ++i)
    if (modes[i]->w == current->w && modes[i]->h == current->h && modes[i]->refresh_rate > *max)
      *max = modes[i]->refresh_rate;
  SDL_free(modes);
}

}  // namespace

PacingState& shell_pacing() { return pacing; }

void shell_pacing_attach(SDL_Window* window, SDL_Renderer* renderer) {
  paced_window = window;
  paced_renderer = renderer;
}

void shell_update_guest_rate() {
  const uint32_t switches = psx_vblank_standard_switches();
  if (switches == pacing.standard_switches_seen) return;
  // Marked as seen before the mod check, so a switch made under a fixed rate is used up here;
  // shell_pacing_release_native asks for the current standard itself.
  pacing.standard_switches_seen = switches;
  if (pacing.native_pacing_by_mod) return;
  const bool pal = psx_vblank_is_pal() == 1;
  const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
  if (period == pacing.guest_period_ms) return;
  pacing.guest_period_ms = period;
  pacing.pacing_period_ms = period;
  platform_print_stdout("varnlode: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
  if (paced_window != nullptr) shell_update_host_refresh(1, 0);
}

// A period of 0 makes shell_pacer_enabled answer 0 and keeps the refresh lock from holding. The
// swap interval stays as it is until shell_apply_swap_interval runs.
void shell_pacing_set_native(double period_ms) {
  pacing.native_pacing_by_mod = true;
  pacing.guest_period_ms = period_ms;
  pacing.pacing_period_ms = period_ms;
}

void shell_pacing_release_native() {
  if (!pacing.native_pacing_by_mod) return;
  pacing.native_pacing_by_mod = false;
  const double period = psx_vblank_is_pal() == 1 ? kPalPeriodMs : kNtscPeriodMs;
  pacing.guest_period_ms = period;
  pacing.pacing_period_ms = period;
}

void shell_update_host_refresh(int force, int ignore_throttle) {
  if (paced_window == nullptr) return;
  const uint64_t now = SDL_GetTicks();
  const SDL_DisplayID display = SDL_GetDisplayForWindow(paced_window);
  // Moving to another display bypasses the one-second limit. The now >= test keeps the unsigned
  // difference from wrapping.
  if (!ignore_throttle && display == pacing.host_display && pacing.refresh_checked_ms != 0 &&
      now >= pacing.refresh_checked_ms && now - pacing.refresh_checked_ms < 1000)
    return;
  // Zero means never checked, so a check at tick 0 is stored as 1.
  pacing.refresh_checked_ms = now != 0 ? now : 1;
  double refresh = 0, max = 0;
  measure_display(display, &refresh, &max);
  if (env_rate("PSX_HOST_REFRESH_HZ") > 0) refresh = env_rate("PSX_HOST_REFRESH_HZ");
  if (env_rate("PSX_HOST_REFRESH_MAX_HZ") > 0) max = env_rate("PSX_HOST_REFRESH_MAX_HZ");
  pacing.host_max_refresh_hz = std::fmax(refresh, max);
  if (!force && display == pacing.host_display && std::fabs(refresh - pacing.host_refresh_hz) <= 0.05) return;
  pacing.host_display = display;
  pacing.host_refresh_hz = refresh;
  // Start again from the guest period, or a period matched to the previous display would survive a
  // move to one that does not match.
  pacing.pacing_period_ms = pacing.guest_period_ms;
  const double guest = guest_hz(pacing.guest_period_ms);
  if (refresh > 0 && pacing.guest_period_ms > 0 && within_two_percent(refresh, guest)) {
    // With 60 Hz against 59.94 Hz the period goes from 16.6834 to 16.6667 ms, one frame per panel
    // refresh.
    pacing.pacing_period_ms = 1000.0 / refresh;
    platform_print_stdout("varnlode: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                          1000.0 / refresh);
  } else if (refresh > 0) {
    platform_print_stdout("varnlode: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                          refresh, guest);
  } else {
    platform_print_stdout("varnlode: host refresh unknown; keeping %.2f Hz pacing\n", guest);
  }
  shell_apply_swap_interval();
}

// Lockstep, interpolation, an uncapped period, a dropped vsync and an unknown rate each rule the
// lock out, as do vsync modes other than 1 and -1. The answer follows the fields at the moment of
// the call, so a changed field needs shell_apply_swap_interval to reach the renderer.
bool shell_refresh_lock_holds(const PacingState& p) {
  if (p.netplay_lockstep || p.frame_interpolation != 0 || p.pacing_period_ms <= 0) return false;
  if ((p.vsync_mode != 1 && p.vsync_mode != -1) || p.vsync_dropped) return false;
  if (p.host_refresh_hz <= 0 || p.guest_period_ms <= 0) return false;
  return within_two_percent(p.host_refresh_hz, guest_hz(p.guest_period_ms));
}

int shell_vsync_locked_to_guest() { return shell_refresh_lock_holds(pacing) ? 1 : 0; }

int shell_vsync_swap_interval() { return shell_refresh_lock_holds(pacing) ? pacing.vsync_mode : 0; }

void shell_apply_swap_interval() {
  const int interval = shell_vsync_swap_interval();
  // SDL is given plain on or off, while the latency record below receives -1 for adaptive mode.
  if (paced_renderer != nullptr) SDL_SetRenderVSync(paced_renderer, interval != 0 ? 1 : 0);
  diag_latency_set_present_mode(interval);
}

void shell_print_present_cadence() {
  const double period = pacing.pacing_period_ms;
  if (shell_refresh_lock_holds(pacing)) {
    platform_print_stdout("varnlode: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                          pacing.host_refresh_hz, period);
  } else if (period <= 0) {
    platform_print_stdout("varnlode: present cadence: uncapped (no pacer, no vsync)\n");
  } else if (pacing.vsync_mode == 0 || pacing.frame_interpolation != 0 || pacing.netplay_lockstep) {
    platform_print_stdout("varnlode: present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
  } else if (pacing.host_refresh_hz > 0) {
    platform_print_stdout(
        "varnlode: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n", period,
        pacing.host_refresh_hz);
  } else {
    platform_print_stdout(
        "varnlode: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
        "unknown)\n",
        period);
  }
}

int shell_pacer_enabled() { return pacing.pacing_period_ms > 0 ? 1 : 0; }

uint64_t shell_pacer_wait(double period_ms) {
  const uint64_t now = platform_monotonic_ns();
  const uint64_t period_ns = uint64_t(period_ms * 1e6);
  // Later deadlines advance from the previous one, not from now, so late wakeups do not add up.
  // With a 20 ms period and a deadline at 100, a call at 107 sleeps until 120, while a call at 121
  // is more than a period late and restarts the cadence at 121 without waiting.
  if (pacer_deadline_ns == 0 || now > pacer_deadline_ns + period_ns) {
    pacer_deadline_ns = now;
    return 0;
  }
  pacer_deadline_ns += period_ns;
  if (pacer_deadline_ns <= now) return 0;
  platform_sleep_until_ns(pacer_deadline_ns);
  return platform_monotonic_ns() - now;
}

void shell_pacer_reset() { pacer_deadline_ns = 0; }
