#include "shell/frame_callback.h"

#include <cstdio>

#include "gpu/backend.h"
#include "render_gl/render_gl.h"
#include "savestate/savestate.h"
#include "shell/exit_signals.h"
#include "shell/frame_step.h"
#include "shell/pacing.h"
#include "shell/run_settings.h"

namespace {

bool render_thread_started_once = false;

// On the first frame that asks for it: the render worker, and the present
// thread it brings up.
void start_render_thread(const ShellRunSettings& run) {
  gl_configure_present_thread(run.present_thread, run.present_thread_slots);
  if (gpu_renderer_type() == 1 && gl_rt_start(run.render_thread_frames)) {
    RenderThreadStats stats{};
    gl_ring_get_stats(&stats);
    std::printf("varnlode: render thread on (OpenGL, %d frame(s) in flight)\n", stats.max_frames);
  } else {
    std::printf(
        "varnlode: render thread requested but not started (needs the OpenGL backend without netplay, frame "
        "interpolation or a 24-bit display)\n");
  }
  std::fflush(stdout);
}

}  // namespace

void shell_frame_callback() {
  // A due restore of the self-check ends this frame here.
  savestate_selfcheck_frame_hook();
  shell_update_guest_rate();
  FrameStepResult result;
  shell_frame_step(&result);
  const ShellRunSettings& run = shell_run_settings();
  if (run.render_thread) {
    if (!render_thread_started_once) {
      render_thread_started_once = true;
      start_render_thread(run);
    }
    gl_rt_frame_boundary();
  }
  shell_exit_if_stop_requested();
}
