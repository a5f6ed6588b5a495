/*
 * Measures frame rate and the share of time not spent in the pacer, and prints both as one line
 * per interval. Pacer waits add up in a running total between lines; the step subtracts the
 * snapshot taken at the last line, then takes a new one. The first step only reads the setting and
 * sets that baseline.
 */
#include "shell/frame_report.h"

#include <SDL3/SDL.h>

#include <climits>

#include "platform/platform.h"
#include "platform/print.h"

namespace {

struct FrameReport {
  int32_t every_ms = -1;  // -1 before the first frame, 0 off
  uint64_t start_ms = 0, last_ms = 0;
  uint64_t last_counter = 0;
  uint64_t frames_at_last = 0;
  // The total only grows; the interval's share is its distance from the snapshot.
  uint64_t pacer_ns_total = 0, pacer_ns_at_last = 0;
};
FrameReport report;

}  // namespace

void shell_frame_report_note_pacer(uint64_t waited_ns) { report.pacer_ns_total += waited_ns; }

void shell_frame_report_step(uint64_t host_frames) {
  if (report.every_ms < 0) {
    const int every = int(platform_env_number_parse(platform_env_text("PSX_FRAME_REPORT_MS"), 0, 0, INT_MAX));
    report.every_ms = every < 1 ? 0 : every;
    report.start_ms = report.last_ms = SDL_GetTicks();
    report.last_counter = SDL_GetPerformanceCounter();
    report.frames_at_last = host_frames;
    if (report.every_ms != 0) {
      platform_print_stdout("varnlode: frame report every %d ms\n", report.every_ms);
    }
    return;
  }
  if (report.every_ms == 0) return;
  const uint64_t now_ms = SDL_GetTicks();
  // An early frame leaves the snapshot untouched, so an interval may run longer than asked. Since
  // every_ms is at least 1 here, the fps division below cannot be by zero.
  if (now_ms - report.last_ms < uint64_t(report.every_ms)) return;
  const uint64_t counter = SDL_GetPerformanceCounter();
  const double interval = double(counter - report.last_counter) / double(SDL_GetPerformanceFrequency());
  // Nanoseconds become seconds to match interval: 0.25 s waited in a 1 s interval gives emu_busy
  // 75.
  const double pacer_s = double(report.pacer_ns_total - report.pacer_ns_at_last) * 1e-9;
  const double fps = double(host_frames - report.frames_at_last) * 1000.0 / double(now_ms - report.last_ms);
  const uint64_t elapsed = now_ms - report.start_ms;
  const double avg_fps = elapsed > 0 ? double(host_frames) * 1000.0 / double(elapsed) : 0;
  // No render thread, dynamic resolution or frame generation runs here: their figures stay 0.
  const double emu_busy = interval > 0 ? (1.0 - pacer_s / interval) * 100.0 : 0;
  platform_print_stdout(
      "varnlode: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
      "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
      static_cast<unsigned long long>(host_frames), static_cast<unsigned long long>(elapsed), fps, avg_fps, emu_busy,
      0.0, 0, 0.0, 0.0, 0.0);
  report.last_ms = now_ms;
  report.last_counter = counter;
  report.frames_at_last = host_frames;
  report.pacer_ns_at_last = report.pacer_ns_total;
}
