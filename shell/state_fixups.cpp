// What the host side forgets when the guest starts over or jumps in time:
// pacing, the FPS window, movie tracking, image smoothing and the GPU's
// holds, so no state of the old timeline leaks into the new one.
#include "shell/state_fixups.h"

#include "cdrom/controller/controller.h"
#include "devices/mdec/mdec.h"
#include "devices/spu/audio_output.h"
#include "gpu/display.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/fmv_skip.h"
#include "shell/fps_readout.h"
#include "shell/frame_step.h"
#include "shell/load_accel.h"
#include "shell/pacing.h"
#include "shell/post_load_probe.h"
#include "shell/present_sdl.h"
#include "shell/present_smoothing.h"

namespace {

// A movie or 24-bit picture within the last 8 frames.
constexpr uint32_t kRecentMovieFrames = 8;

bool post_load_probe_wanted() {
  static const bool wanted = [] {
    return platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_POST_LOAD_PROBE"));
  }();
  return wanted;
}

}  // namespace

void shell_reset_frame_state() {
  shell_pacer_reset();
  shell_fps_readout_reset();
  shell_reset_movie_tracking(true, false);
  shell_request_fmv_blackout(0);
  shell_fmv_skip_reset();
  shell_load_accel_reset();
  gpu_vblank_clear_deferred();
  shell_reset_smoothing();
}

void shell_after_state_load() {
  shell_reset_smoothing();
  shell_pacer_reset();
  shell_fps_readout_reset();
  audio_pump_request_reset();
  shell_reset_movie_tracking(true, gpu_display_is_24bit() != 0);
  shell_note_cpu_uploads_pending();
  gpu_display_clear_hold();
  if (!post_load_probe_wanted()) {
    shell_post_load_probe_disarm();
    return;
  }
  shell_post_load_probe_arm();
  platform_print_stderr(
      "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void shell_after_state_restore() {
  audio_pump_request_reset();
  gpu_display_clear_hold();
  shell_request_fmv_blackout(0);
  const bool is_24bit = gpu_display_is_24bit() != 0;
  const bool movie = mdec_recently_active(kRecentMovieFrames);
  if (is_24bit || movie || cdrom_streaming_media() != 0 || cdrom_xa_stream_active() != 0)
    shell_reset_movie_tracking(false, is_24bit || movie);
}
