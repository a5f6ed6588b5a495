/*
 * Runs a background thread that samples the guest, classifies the recent samples and leaves
 * evidence on disk. Each pass takes one sample, pushes it into the ring, writes a freeze dump if
 * the class calls for one, then rewrites the heartbeat file. The ring, the dump state and the
 * heartbeat buffer are changed by that thread without a lock; start, stop and suspend reach it
 * only through relaxed atomic flags. Start copies the backend name before the thread exists, and
 * stop joins it, so the guest state must stay alive until stop returns.
 */
#include "diag/freeze_watchdog.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <pthread.h>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/run/translated_calls.h"
#include "core/timing/irq.h"
#include "core/timing/root_counters.h"
#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "diag/crash_handlers.h"
#include "diag/freeze_dump.h"
#include "diag/freeze_text.h"
#include "diag/stall_pairs.h"
#include "platform/platform.h"

namespace {

constexpr size_t kHeartbeatBytes = 64 * 1024;
constexpr size_t kBackendField = 32;
constexpr size_t kFatalField = 384;
constexpr int kPeriodMs = 100;
constexpr char kHeartbeatPath[] = "psx_freeze_heartbeat.json";
constexpr char kHeartbeatTmpPath[] = "psx_freeze_heartbeat.json.tmp";

char g_backend[kBackendField] = "psx-runtime";
HeartbeatRing g_ring;
WatchdogDumpState g_dump_state;
char g_heartbeat[kHeartbeatBytes];
// Stays set after a stop, so the watchdog cannot be started again in the same run; g_running only
// says whether the loop should go on.
std::atomic<uint8_t> g_started{0};
std::atomic<uint8_t> g_running{0};
std::atomic<uint8_t> g_suspended{0};
// A plain thread: exit() must not meet a joinable std::thread.
pthread_t g_thread{};

void heartbeat_header(ReportText& out, const WatchdogSample& s) {
  const HeartbeatSample& b = s.beat;
  uint16_t t1_count = 0;
  uint16_t t1_target = 0;
  uint32_t t1_mode = 0;
  uint64_t t1_fired = 0;
  // Timer 1, the stall pairs and the interrupt totals are read here and not taken from the sample,
  // so they can be slightly newer than the last ring entry.
  psx_timers_snapshot(1, &t1_count, &t1_target, &t1_mode, &t1_fired);
  StallPair top{};
  uint32_t distinct = 0;
  diag_stall_pair_hottest(&top, &distinct);
  const StallFirstMismatch first = diag_stall_first_mismatch();
  uint64_t service_calls = 0, sr_refusals = 0, none_refusals = 0, checks = 0, gate_decisions = 0, deliveries = 0;
  psx_irq_check_stats(&service_calls, &sr_refusals, &none_refusals, &checks, &gate_decisions, &deliveries);
  const WatchdogDumpState& dumps = g_dump_state;
  out.text("{\n");
  FreezeLines lines(out);
  diag_freeze_sample_head_lines(lines, s);
  lines.number("in_exception", b.in_exception);
  lines.number("post_exception_cooldown", s.cooldown);
  lines.number("exception_entries", s.exception_entries);
  lines.number("exception_reentry_blocks", b.reentry_blocks);
  lines.number("sio_irq_pending", s.sio_irq_pending);
  lines.signed_number("sio_irq_countdown", s.sio_irq_countdown);
  diag_freeze_sample_device_lines(lines, s);
  lines.number("t1_count", t1_count);
  lines.number("t1_target", t1_target);
  lines.hex16("t1_mode", uint16_t(t1_mode));
  // Bits 8 and 9 of the mode select the clock source and bit 4 enables the interrupt on target:
  // mode 0x0158 prints source 1 and on-target 1.
  lines.number("t1_clock_src", (t1_mode >> 8) & 3);
  lines.number("t1_irq_on_target", (t1_mode >> 4) & 1);
  lines.number("t1_irq_fired", t1_fired);
  lines.guest("bail_top_site_ra", top.site_ra);
  lines.guest("bail_top_wild_pc", top.wild_pc);
  lines.guest("bail_top_site_sp", top.site_sp);
  lines.guest("bail_top_guest_sp", top.guest_sp);
  lines.number("bail_top_count", top.count);
  lines.number("bail_unique_keys", distinct);
  lines.guest("bail_first_site_ra", first.site_ra);
  lines.guest("bail_first_wild_pc", first.wild_pc);
  lines.number("bail_first_frame", first.frame);
  lines.number("bail_first_in_exc", first.in_exception);
  // The return trip-wire has no writer in this program.
  lines.number("ra_tw_latched", 0);
  for (const char* name : {"ra_tw_site", "ra_tw_pc", "ra_tw_prev_ra"}) lines.guest(name, 0);
  lines.number("ra_tw_frame", 0);
  lines.number("ra_tw_in_exc", 0);
  lines.guest("ra_tw_sp", 0);
  lines.number("vblank_raise_count", psx_vblank_raised());
  lines.number("vblank_deliver_count", psx_irq_vblank_deliveries());
  lines.number("vblank_ack_count", psx_io_vblank_ack_count());
  lines.number("irq_deliver_count", deliveries);
  lines.number("tcp_send_stall_ms", b.send_stall_ms);
  lines.number("tcp_clients_dropped", 0);
  diag_bail_counter_lines(lines);
  lines.number("automatic_freeze_dumps", dumps.written);
  lines.number("failed_freeze_dumps", dumps.failed);
  lines.number("suppressed_freeze_events", dumps.suppressed);
  lines.number("automatic_freeze_dump_limit", kAutomaticDumpLimit);
  const char* fatal = diag_fatal_reason();
  if (fatal == nullptr) {
    lines.raw("fatal", "null");
  } else {
    // Control bytes become spaces here, so a multi-line reason stays readable.
    static char spaced[kFatalField];
    size_t length = 0;
    // Stops one short of the field to leave room for the terminator, so a longer reason is cut to
    // 383 bytes.
    for (; fatal[length] != '\0' && length + 1 < kFatalField; ++length) {
      // Compared as unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up
      // would be negative and turn into spaces.
      spaced[length] = static_cast<unsigned char>(fatal[length]) < 0x20 ? ' ' : fatal[length];
    }
    spaced[length] = '\0';
    lines.quoted("fatal", spaced, kFatalField);
  }
  out.text(",\n");
}

// Rewritten every iteration: to a temporary name, then renamed, without a
// flush to disk (it serves a crashed process, not a lost machine).
void write_heartbeat(const WatchdogSample& sample) {
  ReportText out(g_heartbeat, kHeartbeatBytes);
  heartbeat_header(out, sample);
  out.text("  \"ring\":");
  diag_heartbeat_ring_json(out, g_ring);
  out.text(",\n");
  diag_cpu_block(out);
  // with_tail closes the object and yields the size as the argument is evaluated, before the write
  // starts. A failed write is not reported; the next pass tries again.
  platform_signal_safe_replace_file(kHeartbeatPath, kHeartbeatTmpPath, g_heartbeat, out.with_tail("\n}\n"));
}

void* watch(void*) {
  platform_thread_set_name("freeze-watchdog");
  while (g_running.load(std::memory_order_relaxed)) {
    const WatchdogSample sample = diag_watchdog_sample();
    const bool suspended = g_suspended.load(std::memory_order_relaxed) != 0;
    // Pushed before any dump is written, so the dump's ring already contains the sample that
    // triggered it. Suspended samples are pushed as well, which restarts the detection count.
    const uint32_t wedge_class = diag_heartbeat_push(g_ring, sample.beat, suspended, mdec_recently_active);
    // The suspension test comes first, so the dump state does not change while the shell blocks on
    // purpose.
    if (!suspended && diag_watchdog_should_dump(g_dump_state, wedge_class, diag_fatal_reason() != nullptr)) {
      // The result goes straight back into the dump state, and the heartbeat written next already
      // shows the new written and failed counts.
      diag_watchdog_dump_done(g_dump_state, diag_write_freeze_dump(sample, g_dump_state.kind) != 0);
    }
    write_heartbeat(sample);
    // Sleeps in ten slices of 10 ms, so a stop request is noticed after about one slice instead of
    // a whole period. The time spent sampling and writing comes on top of the 100 ms.
    for (int slept = 0; slept < kPeriodMs && g_running.load(std::memory_order_relaxed); slept += 10) {
      const timespec pause{0, 10 * 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  return nullptr;
}

}  // namespace

// The machine keeps running while this reads it, so the fields can belong to slightly different
// moments. That is enough to see whether counters move, but not for exact sums across them.
WatchdogSample diag_watchdog_sample() {
  WatchdogSample s{};
  HeartbeatSample& b = s.beat;
  b.frame = relaxed_get(psx_host_frame_counter);
  b.cycle = psx_sched_now();
  b.current_func = relaxed_get(psx_exec_current_function);
  b.store_pc = relaxed_get(last_store_pc);
  psx_irq_exception_stats(&s.total_checks, &s.dispatch_count, &b.in_exception, &s.cooldown, &s.exception_entries,
                          &b.reentry_blocks);
  uint32_t card_transfer = 0;
  sio_pending_irq_info(&s.sio_irq_pending, &s.sio_irq_countdown, &b.sio_stat, &b.sio_ctrl, &card_transfer);
  // The ring and both files want a plain 0 or 1, whatever non-zero value the transfer state has.
  s.sio_card_active = card_transfer != 0;
  s.tx_writes = sio_port_counters().tx_writes;
  b.i_stat = relaxed_get(psx_memory_map.i_stat);
  s.i_mask = relaxed_get(psx_memory_map.i_mask);
  const ExecStats& stats = psx_exec_stats;
  b.dirty_insns = relaxed_get(stats.dirty_ram_insns);
  s.dirty_blocks = relaxed_get(stats.dirty_ram_blocks);
  s.dirty_pump_max_gap = relaxed_get(stats.dirty_pump_max_gap_insns);
  s.dirty_pump_count = relaxed_get(stats.dirty_pump_count);
  psx_timers_snapshot(1, &b.t1_count, &s.t1_target, &s.t1_mode, &b.t1_irq_fired);
  b.wall = int64_t(time(nullptr));
  return s;
}

void diag_watchdog_start(const char* backend) {
  // The exchange lets one caller through even if two arrive together; later calls return without
  // touching the name.
  if (g_started.exchange(1, std::memory_order_relaxed) != 0) return;
  if (backend != nullptr && backend[0] != '\0') {
    size_t length = std::strlen(backend);
    if (length > kBackendField - 1) length = kBackendField - 1;
    std::memcpy(g_backend, backend, length);
    g_backend[length] = '\0';
  }
  // Called on the emulation thread, before the watch thread exists and can ask for a stack sample.
  platform_stack_sampler_target();
  // Must be set before the thread is created, or its loop could see 0 and end at once.
  g_running.store(1, std::memory_order_relaxed);
  if (pthread_create(&g_thread, nullptr, watch, nullptr) != 0) {
    // Not started: a later call may try again.
    g_running.store(0, std::memory_order_relaxed);
    // Returning here also skips the exit handler, so a retry that succeeds registers it just once.
    g_started.store(0, std::memory_order_relaxed);
    return;
  }
  // Stopped before the exit handlers and destructors take the machine apart.
  std::atexit(diag_watchdog_stop);
}

void diag_watchdog_suspend(int flag) { g_suspended.store(flag != 0 ? 1 : 0, std::memory_order_relaxed); }
int diag_watchdog_suspended() { return g_suspended.load(std::memory_order_relaxed); }

void diag_watchdog_stop() {
  // The exchange lets one caller join, as joining a thread twice is undefined; this covers an
  // explicit stop followed by the exit handler. A watchdog that never ran has nothing to join. The
  // join waits for a dump in progress to finish.
  if (g_running.exchange(0, std::memory_order_relaxed) != 0) pthread_join(g_thread, nullptr);
}

const char* diag_watchdog_backend() { return g_backend; }
const HeartbeatRing& diag_watchdog_ring() { return g_ring; }
