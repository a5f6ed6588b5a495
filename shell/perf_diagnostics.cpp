/*
 * Adds up where the emulation thread's time goes and prints it as differences between two
 * snapshots of running totals. The note functions and the frame-end stamp feed diag during a
 * frame; shell_perf_diag_step then adds the guest's share and runs the bench window and the
 * cadence line. The first step reads the environment switch, and until then pacer waits and
 * frame-end stamps are ignored. The totals are not reset after a report, so both reports can keep
 * their own starting snapshot.
 */
#include "shell/perf_diagnostics.h"

#include <cerrno>
#include <cstdlib>

#include "core/exec/exec.h"
#include "devices/spu/audio_output.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/audio_host.h"

namespace {

constexpr uint32_t kShortestIntervalMs = 250;
constexpr uint32_t kLongestIntervalMs = 600000;

// The counters the reports take differences of.
struct Snapshot {
  uint64_t ns = 0;
  uint64_t frame = 0;
  uint64_t guest_ns = 0, pacer_ns = 0, autocapture_ns = 0, provider_ns = 0;
  uint64_t dirty_insns = 0, dirty_dispatches = 0;
  uint64_t underruns = 0, overflows = 0;
};

struct PerfDiag {
  int32_t on = -1;  // -1 unread
  PerfDiagSettings settings;
  uint64_t guest_ns = 0, pacer_ns = 0, autocapture_ns = 0, provider_ns = 0;
  // Zero until the first stamp, which tells the step that there is no starting point to count from
  // yet.
  uint64_t frame_end_ns = 0;
  Snapshot bench_start;
  // Armed is set only on the exact start frame, so the end frame prints nothing if the start was
  // missed. Done limits the report to one.
  bool bench_armed = false, bench_done = false;
  Snapshot last_line;
  bool have_line = false;
};
PerfDiag diag;

// Copies the totals as they stand now. The extra locals only fill the parameter list of
// shell_audio_stats; of its results, just the underruns and overflows go into the snapshot.
Snapshot take(uint64_t frame) {
  Snapshot s;
  s.ns = platform_monotonic_ns();
  s.frame = frame;
  s.guest_ns = diag.guest_ns;
  s.pacer_ns = diag.pacer_ns;
  s.autocapture_ns = diag.autocapture_ns;
  s.provider_ns = diag.provider_ns;
  s.dirty_insns = psx_exec_stats.dirty_ram_insns;
  s.dirty_dispatches = psx_exec_stats.dirty_dispatches;
  double fill = 0, target = 0, correction = 0;
  int legacy = 0, rate = 0;
  shell_audio_stats(&fill, &target, &s.underruns, &s.overflows, &correction, &legacy, &rate);
  return s;
}

double ms(uint64_t ns) { return double(ns) / 1e6; }

bool read_switch() {
  if (!platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_RUNTIME_PERF_DIAG"))) return false;
  const char* interval = platform_env_text("PSX_RUNTIME_PERF_DIAG_MS");
  const char* window = platform_env_text("PSX_BENCH_WINDOW");
  diag.settings = shell_perf_diag_parse(interval, window);
  // An invalid interval does not turn the diagnostics off: the default of 5000 ms stays in force.
  if (!diag.settings.valid_interval)
    platform_print_stderr("varnlode: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", interval);
  if (diag.settings.window_given && !diag.settings.window_valid)
    platform_print_stderr(
        "varnlode: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", window);
  std::string line =
      platform_sprintf("varnlode: runtime perf diagnostics enabled: interval=%u ms", diag.settings.interval_ms);
  if (diag.settings.window_valid)
    line += platform_sprintf(", bench=%llu:%llu", static_cast<unsigned long long>(diag.settings.window_start),
                             static_cast<unsigned long long>(diag.settings.window_end));
  platform_print_text(PlatformStream::out, line + "\n");
  return true;
}

void bench_window(uint64_t frame) {
  const PerfDiagSettings& s = diag.settings;
  if (!s.window_valid || diag.bench_done) return;
  // The window runs from step to step: 100:200 takes snapshots at frames 100 and 200 and reports
  // 100 frames.
  if (frame == s.window_start) {
    diag.bench_start = take(frame);
    diag.bench_armed = true;
  } else if (frame == s.window_end && diag.bench_armed) {
    const Snapshot now = take(frame);
    const Snapshot& b = diag.bench_start;
    // The overlay counters are not taken yet: they read 0.
    platform_print_stdout(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
        "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
        "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
        "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
        "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        static_cast<unsigned long long>(s.window_start), static_cast<unsigned long long>(s.window_end),
        static_cast<unsigned long long>(now.frame - b.frame), ms(now.ns - b.ns), ms(now.guest_ns - b.guest_ns),
        ms(now.pacer_ns - b.pacer_ns), ms(now.autocapture_ns - b.autocapture_ns), ms(now.provider_ns - b.provider_ns),
        static_cast<unsigned long long>(now.dirty_insns - b.dirty_insns),
        static_cast<unsigned long long>(now.dirty_dispatches - b.dirty_dispatches), 0ull, 0ull, 0u, 0u, 0u, 0ull, 0u,
        0u, 0, 0ull);
    diag.bench_done = true;
  }
}

void cadence_line(uint64_t frame) {
  const uint64_t now_ns = platform_monotonic_ns();
  // The interval is widened before the multiplication, since 600000 ms is 600,000,000,000 ns and
  // does not fit in 32 bits.
  if (diag.have_line && now_ns - diag.last_line.ns < uint64_t(diag.settings.interval_ms) * 1'000'000) return;
  const Snapshot now = take(frame);
  // Rates need an earlier snapshot, so the first call only stores one and the first line follows
  // an interval later.
  if (!diag.have_line) {
    diag.last_line = now;
    diag.have_line = true;
    return;
  }
  const Snapshot& b = diag.last_line;
  // At least 0.25, because interval_ms is never below 250 and the clock is monotonic, so the
  // divisions below cannot meet a zero.
  const double seconds = double(now.ns - b.ns) / 1e9;
  double fill = 0, target = 0, correction = 0;
  uint64_t underruns = 0, overflows = 0;
  int legacy = 0, rate = 0;
  // Fill and correction are printed as current values and are not kept in the snapshot, so they
  // are read again here.
  shell_audio_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate);
  // No SPU-rate telemetry or OpenGL uploads in this build, and the overlay
  // counters are not taken yet: those figures read 0.
  platform_print_stdout(
      "varnlode: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
      "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
      "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
      "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
      "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
      "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
      double(now.frame - b.frame) / seconds, 0.0, fill, static_cast<unsigned long long>(now.underruns - b.underruns),
      static_cast<unsigned long long>(now.overflows - b.overflows), correction, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
      ms(now.guest_ns - b.guest_ns) / seconds, ms(now.pacer_ns - b.pacer_ns) / seconds,
      ms(now.autocapture_ns - b.autocapture_ns) / seconds, ms(now.provider_ns - b.provider_ns) / seconds,
      double(now.dirty_insns - b.dirty_insns) / seconds, double(now.dirty_dispatches - b.dirty_dispatches) / seconds,
      0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0u, 0u, 0u, 0.0, 0.0, 0.0, 0u, 0, 0ull);
  diag.last_line = now;
}

}  // namespace

PerfDiagSettings shell_perf_diag_parse(const char* interval, const char* window) {
  PerfDiagSettings s;
  if (interval != nullptr) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(interval, &end, 10);
    // The whole text has to be a number. "500ms" stops at the m and an empty text converts
    // nothing, so both are invalid and interval_ms keeps its default.
    s.valid_interval = end != interval && *end == '\0' && errno == 0;
    // Out-of-range numbers still count as valid and are clamped: -5 and 100 become 250, 700000
    // becomes 600000.
    if (s.valid_interval)
      s.interval_ms = value <= kShortestIntervalMs ? kShortestIntervalMs
                      : value >= kLongestIntervalMs ? kLongestIntervalMs
                                                     : uint32_t(value);
  }
  if (window != nullptr && window[0] != '\0') {
    s.window_given = true;
    char* colon = nullptr;
    const unsigned long long start = std::strtoull(window, &colon, 10);
    // With "300:900" the first conversion stops at the colon and the second has to reach the end
    // of the text. "0:50" and "900:300" parse but fail the range test, and the window fields then
    // stay 0.
    if (colon != window && *colon == ':') {
      char* end = nullptr;
      const unsigned long long stop = std::strtoull(colon + 1, &end, 10);
      s.window_valid = end != colon + 1 && *end == '\0' && start >= 1 && stop > start;
      if (s.window_valid) {
        s.window_start = start;
        s.window_end = stop;
      }
    }
  }
  return s;
}

void shell_perf_diag_note_pacer(uint64_t waited_ns) {
  if (diag.on == 1) diag.pacer_ns += waited_ns;
}

bool shell_perf_diag_on() { return diag.on == 1; }

void shell_perf_diag_note_overlay(uint64_t pump_ns, uint64_t poll_ns) {
  // These totals grow without a test of the switch. Reports use differences, so whatever was added
  // before their first snapshot does not show.
  diag.autocapture_ns += pump_ns;
  diag.provider_ns += poll_ns;
}

void shell_frame_end_stamp() {
  if (diag.on == 1) diag.frame_end_ns = platform_monotonic_ns();
}

void shell_perf_diag_step(uint64_t host_frames) {
  // The switch is read once; later changes to the environment have no effect.
  if (diag.on < 0) diag.on = read_switch() ? 1 : 0;
  if (diag.on == 0) return;
  const uint64_t now = platform_monotonic_ns();
  // Guest time is added before the reports run, so their snapshots include the frame that just
  // ended. A stamp later than now is skipped because the unsigned subtraction would wrap.
  if (diag.frame_end_ns != 0 && diag.frame_end_ns <= now) diag.guest_ns += now - diag.frame_end_ns;
  bench_window(host_frames);
  cadence_line(host_frames);
}
