#include "shell/frame_step.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "cdrom/controller/controller.h"
#include "core/exec/exec.h"
#include "core/run/run.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/pads.h"
#include "devices/spu/audio_output.h"
#include "diag/audio_telemetry.h"
#include "diag/frame_latency.h"
#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_engine.h"
#include "input/input.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "render_gl/render_gl.h"
#include "savestate/selfcheck.h"
#include "shell/adaptive_aspect.h"
#include "shell/debug_rings.h"
#include "shell/fast_forward.h"
#include "shell/fmv_skip.h"
#include "shell/fps_readout.h"
#include "shell/frame_report.h"
#include "shell/hold_pads.h"
#include "shell/host_events.h"
#include "shell/host_window.h"
#include "shell/launch_options.h"
#include "shell/load_accel.h"
#include "shell/local_pads.h"
#include "shell/mod_policies.h"
#include "shell/mouse_capture_gate.h"
#include "shell/netplay_session.h"
#include "shell/pacing.h"
#include "shell/pad_hotkeys.h"
#include "shell/perf_diagnostics.h"
#include "shell/post_load_probe.h"
#include "shell/present_sdl.h"
#include "shell/present_shot.h"
#include "shell/present_smoothing.h"
#include "shell/run_settings.h"
#include "shell/savestate_menu_loop.h"
#include "shell/shell.h"

namespace {

constexpr uint16_t kNothingPressed = 0xFFFF;
constexpr int kLargestPresentScale = 4;
constexpr uint32_t kLoadingPresentEvery = 30;
constexpr uint32_t kFramesBeforeResuming = 8;

bool blank_presented = false;
// A loaded state rewrote video memory on the CPU side: OpenGL takes it up
// before the next present.
bool cpu_uploads_pending = false;

// Present decisions as the present ring records them.
constexpr uint8_t kShownNothing = 0;
constexpr uint8_t kShown2d = 1;
constexpr uint8_t kShownNormal = 3;

// Two frames of black when a movie starts on a 24-bit display after a
// stretch without one.
struct FmvStart {
  bool armed = true;
  bool recent = false;
};
FmvStart fmv_start;

void track_fmv_start(bool is_24bit) {
  if (!is_24bit) {
    shell_request_fmv_blackout(0);
    fmv_start = FmvStart{};
    return;
  }
  const bool recent = mdec_recently_active(3);
  if (!mdec_recently_active(30)) fmv_start.armed = true;
  if (recent && fmv_start.armed && !fmv_start.recent) {
    shell_request_fmv_blackout(2);
    fmv_start.armed = false;
  }
  fmv_start.recent = recent;
}

}  // namespace

void shell_reset_movie_tracking(bool armed, bool previous_movie) {
  fmv_start = FmvStart{armed, previous_movie};
  blank_presented = false;
}

void shell_note_cpu_uploads_pending() { cpu_uploads_pending = true; }

namespace {

// Whether the frame was presented.
bool present_frame() {
  if (gpu_display_take_hold() == 1) return false;
  if (cpu_uploads_pending && gpu_renderer_type() == kGpuRendererOpenGL) flush_cpu_uploads();
  DisplayGeometry geometry{};
  gpu_display_geometry(&geometry);
  track_fmv_start(geometry.is_24bit != 0);
  if (geometry.width == 0 || geometry.height == 0 || geometry.disabled) {
    shell_present_ring_push(kShownNothing, geometry.width, geometry.height, geometry.width);
    shell_reset_smoothing();
    if (!blank_presented || cpu_uploads_pending) {
      blank_presented = true;
      cpu_uploads_pending = false;
      if (gpu_renderer_type() == kGpuRendererOpenGL)
        present_blank();
      else
        shell_present_black();
    }
    return true;
  }
  blank_presented = false;
  cpu_uploads_pending = false;
  const bool is_24bit = geometry.is_24bit != 0;
  const bool is_2d = is_24bit || gpu_ws_frame_is_2d() != 0;
  const int lines = is_24bit && geometry.frame_height != 0 ? geometry.frame_height : geometry.height;
  shell_present_ring_push(is_2d ? kShown2d : kShownNormal, geometry.width, lines, geometry.width);
  const bool opengl = gpu_renderer_type() == kGpuRendererOpenGL;
  const bool filter = shell_software_presenter().filter;
  // OpenGL shows the displayed area of its own surface; a 24-bit display is
  // read out on the CPU like the software path's and handed over as an image.
  // A native-wide frame shows its wide surface; without one it is read out
  // on the CPU and shown as it stands.
  const bool native_wide = !is_2d && gpu_ws_nw_active() != 0 && gpu_backend_has_wide_display() != 0;
  if (opengl && !is_24bit && native_wide) {
    if (gl_present_wide_display(geometry.vram_x, geometry.vram_y, geometry.height, filter ? 1 : 0)) return true;
    sync_cpu();
  } else if (opengl && !is_24bit) {
    gl_present_display(geometry.vram_x, geometry.vram_y, geometry.width, geometry.height, filter ? 1 : 0,
                       shell_native_wide() || is_2d ? 1 : 0);
    return true;
  }
  DisplayImage image;
  if (!shell_build_display_image(&image)) return false;
  if (opengl) {
    set_fmv_filter(uint32_t(shell_run_settings().fmv_filter));
    present_d24(image.is_24bit ? 1 : 0);
    present(shell_present_pixels(), image.width, image.height, filter ? 1 : 0, image.four_three ? 1 : 0, 0);
    return true;
  }
  shell_present_image(image.width, image.height, image.four_three, image.is_24bit, image.lines, geometry);
  return true;
}

// The key map's fast-forward key while the window has keyboard focus; keys
// the mouse controls latched do not count.
bool fast_forward_key_held(SDL_Window* window) {
  if (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0) return false;
  bool keys[kKeyboardStateSize];
  input_keyboard_state_unlatched(SDL_GetKeyboardState(nullptr), keys);
  return input_hotkey_held(HostKeyAction::Turbo, keys, SDL_GetModState());
}

void update_mouse_capture(SDL_Window* window) { input_mouse_update(window, shell_mouse_capture_allowed()); }

}  // namespace

bool shell_build_display_image(DisplayImage* image) {
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  image->is_24bit = g.is_24bit != 0;
  image->lines = image->is_24bit && g.frame_height != 0 ? g.frame_height : g.height;
  const bool is_2d = image->is_24bit || gpu_ws_frame_is_2d() != 0;
  image->four_three = is_2d;
  const int scale = gpu_backend_get_scale();
  const int bound = std::clamp(scale, 1, kLargestPresentScale);
  if (!shell_ensure_present_buffer(size_t(g.width) * size_t(std::max(image->lines, g.height)) * size_t(bound * bound)))
    return false;
  uint32_t* out = shell_present_pixels();
  if (image->is_24bit) {
    image->width = g.width;
    image->height = g.frame_height;
    shell_smooth_60fps(out, 0, 0, false);
    return shell_render_24bit_display(&g, out, unsigned(g.width)) != 0;
  }
  const int factor = scale >= 2 && scale <= kLargestPresentScale ? scale : 1;
  image->width = g.width * factor;
  image->height = g.height * factor;
  if (factor >= 2) {
    if (gpu_backend_render_display_hires(out, image->width * 4, g.vram_x, g.vram_y, g.width, g.height) == 0)
      return false;
  } else {
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        out[size_t(y) * size_t(g.width) + size_t(x)] = gpu_display_pixel_argb(&g, x, y);
  }
  const unsigned w = unsigned(image->width), h = unsigned(image->height);
  shell_smooth_60fps(out, w, h, !is_2d);
  if (shell_frame_blend_switch() && factor == 1 && !shell_smooth_60fps_switch()) shell_frame_blend(out, w * h);
  return true;
}

namespace {

// Load acceleration for this frame (the policy is a mod's); whether it accelerates.
bool accelerate_loading() {
  if (!shell_netplay_resimulating()) cdrom_post_load_boost_tick();
  const ShellModChoices& mods = shell_mod_choices();
  LoadAccelPolicy policy;
  policy.on = shell_run_settings().turbo_loads && !shell_netplay_active();
  if (mods.load_accel_release_frames >= 0) policy.release_frames = uint32_t(mods.load_accel_release_frames);
  LoadAccelFrame frame;
  frame.loading = psx_exec_entry_reached() != 0 && (cdrom_load_active() != 0 || cdrom_post_load_boost_active() != 0);
  frame.disc_read = cdrom_data_read_active() != 0;
  frame.boot_skip_pending = psx_bios_boot_skip_pending() != 0;
  return shell_load_accel_step(policy, frame, uint32_t(shell_frame_counter), uint32_t(SDL_GetTicks()));
}

// Movie skipping for this frame (a mod's policy); whether the frame skips.
bool skip_movie() {
  const ShellRunSettings& run = shell_run_settings();
  FmvSkipPolicy policy;
  policy.on = run.skip_fmvs != 0 && !shell_netplay_active();
  policy.without_xa = run.fmv_skip_no_xa_hold != 0;
  policy.without_xa_hold = uint32_t(run.fmv_skip_no_xa_hold_vblanks);
  if (!shell_fmv_skip_decide(policy, mdec_decode_count(), cdrom_xa_stream_active() != 0)) return false;
  shell_fmv_skip_act(uint32_t(run.fmv_skip_table), uint32_t(run.fmv_skip_movie_id), uint32_t(run.fmv_skip_end_total));
  return true;
}

// After skipped frames the sound waits a few frames, then fades back in.
struct AudioGate {
  bool faded_out = false;
  uint32_t frames_before_resuming = 0;
};
AudioGate audio_gate;

// The frame's sound: dropped on a skipped movie frame; under load
// acceleration a game that asks for it sends its sound through the fast path.
void pump_audio(bool accelerating, bool skipping) {
  if (shell_netplay_resimulating()) return;
  shell_set_fast_forward_active(accelerating || skipping);
  if (skipping) {
    audio_mode = kAudioMuted;
    audio_pump(1);
    audio_gate = AudioGate{true, kFramesBeforeResuming};
    return;
  }
  if (audio_gate.faded_out) {
    if (audio_gate.frames_before_resuming > 0) {
      --audio_gate.frames_before_resuming;
      return;
    }
    audio_gate.faded_out = false;
    audio_pump_start_fade(kAudioFadeFrames);
  }
  const bool turbo = shell_run_settings().turbo_audio_sink && accelerating;
  audio_mode = turbo ? kAudioFastForward : kAudioNormal;
  audio_pump(turbo ? 1 : 0);
}

// One skipped movie frame in 30 is shown.
bool thin_out_movie() {
  static uint32_t counter = 0;
  counter = (counter + 1) % kLoadingPresentEvery;
  return counter == 0;
}

// While loading accelerates, the pacer waits a factor less and one frame in
// 30 is shown; answers whether the frame is shown.
bool thin_out_loading(double period, bool* paced) {
  static uint32_t counter = 0;
  const int32_t factor = shell_mod_choices().load_accel_multiplier;
  if (factor >= 2 && period > 0) {
    const uint64_t waited = shell_pacer_wait(period / factor);
    shell_frame_report_note_pacer(waited);
    shell_perf_diag_note_pacer(waited);
    diag_latency_stamp(kLatencyPaced);
    *paced = true;
  }
  counter = (counter + 1) % kLoadingPresentEvery;
  return counter == 0;
}

// Captures move on and at most one newly compiled shard is registered, both
// timed while the perf diagnostics are on.
void step_overlays() {
  const bool timed = shell_perf_diag_on();
  const uint64_t start = timed ? platform_monotonic_ns() : 0;
  overlay_capture_pump(shell_frame_counter);
  const uint64_t pumped = timed ? platform_monotonic_ns() : 0;
  overlay_autocompile_backend()->poll();
  if (timed) shell_perf_diag_note_overlay(pumped - start, platform_monotonic_ns() - pumped);
}

// The frame's work; whether it presented.
bool run_frame(FrameStepResult* out, bool* accelerating) {
  ++shell_frame_counter;
  diag_latency_frame_begin();
  shell_frame_report_step(shell_frame_counter);
  shell_perf_diag_step(shell_frame_counter);
  shell_present_shot_frame_hook(shell_frame_counter);
  SDL_Window* window = shell_host_window();
  update_mouse_capture(window);
  shell_fps_readout_step(shell_frame_counter, window);
  shell_stack_sample(shell_frame_counter);
  step_overlays();
  shell_pad_hotkey_masks_step();
  diag_audio_set_frame(uint32_t(shell_frame_counter));
  const bool headless = shell_launch_flags().headless;
  bool pad_fast_forward = false;
  if (!headless) {
    update_mouse_capture(window);
    shell_poll_events();
    pad_fast_forward = shell_pad_hotkeys_step();
    shell_savestate_menu_loop();
  }
  input_mod_source_new_frame();
  if (headless) {
    if (!shell_submit_mashed_pad()) {
      sio_pad_set_buttons(0, kNothingPressed);
      sio_pad_set_buttons(1, kNothingPressed);
    }
  } else if (savestate_selfcheck_replaying() == 0) {
    shell_submit_local_pads();
  }
  shell_apply_hold_pads();
  savestate_selfcheck_step();
  shell_drive_rumble(headless);
  *accelerating = accelerate_loading();
  const bool skipping = skip_movie();
  pump_audio(*accelerating, skipping);
  if (!headless) shell_adaptive_aspect_step(window);
  shell_apply_display_geometry();
  if (headless) {
    out->present_skipped = 1;
    return false;
  }
  shell_update_host_refresh(0, 0);
  const double period = shell_pacing().pacing_period_ms;
  const FastForwardStep fast = shell_fast_forward_step(fast_forward_key_held(window) || pad_fast_forward, period);
  if (fast.skip_present) {
    out->present_skipped = 1;
    return false;
  }
  bool paced = fast.paced;
  if ((*accelerating && !thin_out_loading(period, &paced)) || (skipping && !thin_out_movie())) {
    out->present_skipped = 1;
    return false;
  }
  if (!paced && shell_pacer_enabled()) {
    const uint64_t waited = shell_pacer_wait(period);
    shell_frame_report_note_pacer(waited);
    shell_perf_diag_note_pacer(waited);
    diag_latency_stamp(kLatencyPaced);
    // The pads the game reads next reflect input sampled after the wait;
    // a captured mouse has its events taken now too.
    const bool low_latency =
        shell_run_settings().low_latency_input != 0 && savestate_selfcheck_recording_or_replaying() == 0;
    if (low_latency) SDL_UpdateGamepads();
    if (low_latency && input_mouse_policy_installed()) {
      update_mouse_capture(window);
      shell_poll_events();
      shell_savestate_menu_loop();
      update_mouse_capture(window);
    } else {
      SDL_PumpEvents();
    }
    if (low_latency) shell_submit_local_pads();
    shell_apply_hold_pads();
    diag_latency_restamp_input();
  }
  return present_frame();
}

}  // namespace

void shell_frame_step(FrameStepResult* out) {
  *out = FrameStepResult{0, 0, -1};
  bool accelerating = false;
  const bool presented = run_frame(out, &accelerating);
  shell_frame_end_stamp();
  shell_post_load_probe_step(accelerating ? 1 : 0, presented ? 1 : 0);
}
