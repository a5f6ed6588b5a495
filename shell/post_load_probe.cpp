/*
 * Follows the guest for a limited number of frames after being armed and watches whether it still
 * writes to GP0. Arming clears the state and takes baselines; each step reads the counters again,
 * works out the change since the previous step and makes the new reading the next baseline. A step
 * without GP0 writes counts as stalled and adds to a PC histogram, which is printed when writes
 * resume or the last step comes. Once the frames run out or the probe is disarmed, steps do
 * nothing until it is armed again.
 */
#include "shell/post_load_probe.h"

#include <SDL3/SDL.h>

#include <cstdint>

#include "cdrom/controller/controller.h"
#include "cdrom/controller/diagnostics.h"
#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/timing/irq.h"
#include "core/timing/scheduler.h"
#include "core/timing/vsync_query.h"
#include "gpu/diagnostics.h"
#include "gpu/display.h"
#include "platform/print.h"

namespace {

constexpr int kProbeFrames = 300;
constexpr int kEveryFrameAtFirst = 32;
constexpr int kLaterEvery = 15;
constexpr int kHistogramEntries = 8;
constexpr uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074;

// Entries stay in the order in which their PCs first appeared. Once all eight are taken, known PCs
// go on counting and new ones are dropped.
struct PcHistogram {
  uint32_t pc[kHistogramEntries] = {};
  uint32_t count[kHistogramEntries] = {};
  int used = 0;

  // Counts saturate; a new PC gets an entry only while one is free.
  void add(uint32_t value) {
    for (int i = 0; i < used; ++i)
      if (pc[i] == value) {
        if (count[i] != UINT32_MAX) ++count[i];
        return;
      }
    if (used == kHistogramEntries) return;
    pc[used] = value;
    count[used++] = 1;
  }
  void print(const char* kind, const char* label) const {
    // An empty histogram prints no line at all.
    if (used == 0) return;
    std::string line = platform_sprintf("post_load_probe %s (%s):", kind, label);
    for (int i = 0; i < used; ++i) line += platform_sprintf(" 0x%08X\xC3\x97%u", pc[i], count[i]);
    platform_print_text(PlatformStream::err, line + "\n");
  }
};

// The counters the line reports as changes since the previous frame.
struct Baselines {
  uint64_t gp0 = 0;
  uint64_t checks = 0, service_calls = 0, sr_refusals = 0, none_refusals = 0, deliveries = 0, gate_decisions = 0;
  uint64_t horizon_hits = 0, horizon_cycles = 0;
  uint64_t counter = 0;
};

struct Probe {
  // Counts down from kProbeFrames and doubles as the active flag: 0 means the probe is off.
  int frames_left = 0;
  int count = 0;
  bool stalled = false;
  // Length of the current stall in steps; end_stall sets it back to 0.
  int stall_vblanks = 0;
  uint64_t gp0_total = 0;
  Baselines base;
  PcHistogram stall_pcs, live_pcs;
};
Probe probe;

// Takes the running totals as they are; the callers form the differences. The host clock is read
// along with them, so host_ms covers the time between two readings.
Baselines read_counters() {
  Baselines now;
  now.gp0 = gpu_gp0_write_count();
  uint64_t checks_total = 0;
  psx_irq_check_stats(&now.service_calls, &now.sr_refusals, &now.none_refusals, &checks_total, &now.gate_decisions,
                      &now.deliveries);
  now.checks = checks_total;
  psx_vsync_hle_horizon_stats(&now.horizon_hits, &now.horizon_cycles);
  now.counter = SDL_GetPerformanceCounter();
  return now;
}

// Runs on the first step with GP0 writes after a stall. The histograms are printed before they are
// cleared, so the next stall starts with empty ones.
void end_stall() {
  platform_print_stderr(
      "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
      "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
      probe.count, probe.stall_vblanks, 0u, 0u, psx_exec_current_function, 0u, 0u, 0, 0);
  shell_post_load_probe_print_stall_pcs("end");
  shell_post_load_probe_print_live_pcs("end");
  probe.stalled = false;
  probe.stall_vblanks = 0;
  probe.stall_pcs = PcHistogram{};
  probe.live_pcs = PcHistogram{};
}

// The frame's line. Figures of parts this build does not have (the OpenGL
// presenter's probe counts, overlays, the current-thread record) read 0.
void print_line(int accelerating, const Baselines& now, uint64_t gp0_delta) {
  // The display, drive and exception figures are current states and are printed as read, not as
  // changes since the baseline.
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  CdromStateSnapshot cd{};
  cdrom_state_snapshot(&cd);
  uint64_t exc_checks = 0, cooldown = 0, entries = 0, reentry = 0;
  uint32_t dispatch = 0;
  uint8_t in_exception = 0;
  psx_irq_exception_stats(&exc_checks, &dispatch, &in_exception, &cooldown, &entries, &reentry);
  // Ticks times 1000 over ticks per second give milliseconds: 160,000 ticks at 10,000,000 per
  // second are 16 ms.
  const double host_ms = double(now.counter - probe.base.counter) * 1000.0 / double(SDL_GetPerformanceFrequency());
  platform_print_stderr(
      "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
      "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
      "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
      "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
      "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
      "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
      "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
      "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
      probe.count, 0u, 0u, 0u, 0u, psx_exec_current_function, 0u, 0u, 0, 0, accelerating, psx_exec_entry_reached(),
      0ull, 0ull, 0ull, 0, 0, unsigned(g.width), unsigned(g.height), unsigned(g.vram_x), unsigned(g.vram_y),
      int(g.disabled), int(g.is_24bit), static_cast<unsigned long long>(gp0_delta), cd.pending_active,
      unsigned(cd.pending_cmd), cd.pending_cycles, cd.reading, cd.read_timer, cdrom_xa_stream_active(), 0,
      cdrom_post_load_boost_active(), int(in_exception), int(cooldown), psx_irq_read_register(kIStat),
      psx_irq_read_register(kIMask), 0ull, 0ull, 0ull, 0u, 0, 0, 0ull, 0ull, 0ull, 0ull, 0u, 0, 0, 0u,
      static_cast<unsigned long long>(psx_sched_now()), host_ms,
      static_cast<unsigned long long>(now.checks - probe.base.checks), 0ull, 0ull, 0ull, 0ull, 0ull,
      static_cast<unsigned long long>(now.service_calls - probe.base.service_calls),
      static_cast<unsigned long long>(now.gate_decisions - probe.base.gate_decisions),
      static_cast<unsigned long long>(now.none_refusals - probe.base.none_refusals),
      static_cast<unsigned long long>(now.sr_refusals - probe.base.sr_refusals),
      static_cast<unsigned long long>(now.deliveries - probe.base.deliveries), 0ull, 0ull, 0ull, 0u, 0ull, 0ull, 0ull,
      static_cast<unsigned long long>(now.horizon_hits - probe.base.horizon_hits),
      static_cast<unsigned long long>(now.horizon_cycles - probe.base.horizon_cycles));
}

}  // namespace

void shell_post_load_probe_arm() {
  // Arming again during a run starts over from count 0. The baselines are read here so that the
  // first step reports only what happened since arming.
  probe = Probe{};
  probe.frames_left = kProbeFrames;
  probe.base = read_counters();
}

// Ends the run without the DONE line. The histograms keep their contents until the next arming, so
// they can still be printed.
void shell_post_load_probe_disarm() { probe.frames_left = 0; }

bool shell_post_load_probe_active() { return probe.frames_left > 0; }

void shell_post_load_probe_print_stall_pcs(const char* label) { probe.stall_pcs.print("stall_pcs", label); }
void shell_post_load_probe_print_live_pcs(const char* label) { probe.live_pcs.print("live_pcs", label); }

void shell_post_load_probe_step(int accelerating, int) {
  if (probe.frames_left < 1) return;
  ++probe.count;
  --probe.frames_left;
  // This one reading serves for the differences and as the next baseline, so writes between two
  // steps are counted exactly once.
  const Baselines now = read_counters();
  const uint64_t gp0_delta = now.gp0 - probe.base.gp0;
  probe.gp0_total += gp0_delta;
  const bool stalled_frame = gp0_delta == 0;
  if (stalled_frame) {
    ++probe.stall_vblanks;
    probe.stalled = true;
    // No interrupt or resume PC is known here: the resume PC reads 0.
    probe.stall_pcs.add(0);
    // A function that stays current through 12 stalled steps reaches a count of 12, which shows
    // where the guest is waiting.
    probe.stall_pcs.add(psx_exec_current_function);
  } else if (probe.stalled) {
    // count already includes this step but stall_vblanks does not: with steps 40 to 51 silent and
    // writes at 52, the report says #52 after 12 vblanks.
    end_stall();
  }
  // Tested after the decrement, so this is true on step 300 itself.
  const bool last = probe.frames_left == 0;
  // Stalled steps always get a line. Others get one up to step 32, then at multiples of 15 (45, 60
  // and so on) and on the last step.
  if (stalled_frame || probe.count <= kEveryFrameAtFirst || probe.count % kLaterEvery == 0 || last)
    print_line(accelerating, now, gp0_delta);
  // Has to follow print_line, which still subtracts the previous baseline.
  probe.base = now;
  if (!last) return;
  // A stall that lasts through the final step never reaches end_stall, so its histograms are
  // printed here.
  if (probe.stalled) {
    shell_post_load_probe_print_stall_pcs("done-still-stalled");
    shell_post_load_probe_print_live_pcs("done-still-stalled");
  }
  platform_print_stderr("post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                        probe.count, 0ull, 0ull, 0ull, static_cast<unsigned long long>(probe.gp0_total));
}
