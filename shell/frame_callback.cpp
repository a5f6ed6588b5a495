#include "shell/frame_callback.h"

#include "framegen/framegen.h"
#include "gpu/backend.h"
#include "platform/print.h"
#include "render_gl/render_gl.h"
#include "savestate/selfcheck.h"
#include "shell/exit_signals.h"
#include "shell/frame_step.h"
#include "shell/pacing.h"
#include "shell/run_settings.h"

namespace {

bool render_thread_started_once = false;

// On the first frame that asks for it: the render worker, the present
// thread it brings up, and frame generation, which runs only on the worker.
void start_render_thread(const ShellRunSettings& run) {
  gl_configure_present_thread(run.present_thread, run.present_thread_slots);
  if (gpu_renderer_type() == kGpuRendererOpenGL && gl_rt_start(run.render_thread_frames)) {
    RenderThreadStats stats{};
    gl_ring_get_stats(&stats);
    platform_print_stdout("varnlode: render thread on (OpenGL, %d frame(s) in flight)\n", stats.max_frames);
    if (run.frame_generation) {
      frame_generation_method(run.frame_generation_method);
      frame_generation(1);
      platform_print_stdout("varnlode: Smooth motion (frame generation) on (render thread, from surplus only)\n");
    }
  } else {
    platform_print_stdout(
        "varnlode: render thread requested but not started (needs the OpenGL backend without netplay, frame "
        "interpolation or a 24-bit display)\n");
    if (run.frame_generation)
      platform_print_stdout("varnlode: Smooth motion (frame generation) needs the render thread; off\n");
  }
}

// Frame generation paces its in-between frames against the display's refresh
// (its fastest under variable refresh) and the guest's VBlank rate.
void pass_rates_to_frame_generation() {
  const PacingState& p = shell_pacing();
  const double refresh = p.vsync_mode == 2 && p.host_max_refresh_hz > 0 ? p.host_max_refresh_hz : p.host_refresh_hz;
  framegen_set_rates(refresh, p.guest_period_ms > 0 ? 1000.0 / p.guest_period_ms : 0.0);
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
    if (run.frame_generation) pass_rates_to_frame_generation();
    gl_rt_frame_boundary();
  }
  shell_exit_if_stop_requested();
}
