// The self-check's state machine: 0 off, 1 idle, 2 armed (waiting for a safe
// point to snapshot), 3 recording, 4 waiting to restore, 5 replaying.
#include "savestate/selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/timing/idle_skip.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "savestate/hooks/overlay.h"
#include "savestate/hooks/shell.h"
#include "savestate/requests.h"
#include "savestate/selfcheck_digest.h"
#include "savestate/state_format.h"

namespace {

// The order matters: the queries at the end of the file and the masher compare states with >= and
// >, so a new state must be placed to suit them.
enum State { kOff, kIdle, kArmed, kRecording, kWaitRestore, kReplaying };

constexpr uint32_t kFirstWindow = 900;
// Counted in boundaries, both for taking the snapshot and for each restore.
constexpr uint32_t kDeadline = 10;
constexpr int kPorts = 8;

struct PadSlot {
  uint16_t buttons;
  uint8_t axis[4];
  uint8_t type;
  uint8_t present;
};

// One boundary's input and the machine digest taken there; the recorded and replay vectors hold
// one for each index of the window.
struct SelfCheckFrame {
  PadSlot pads[kPorts];
  SelfCheckDigests digests;
};

// Raw values kept beside a digest, so that a mismatch can be printed as clock, pc and register
// differences.
struct ReplayExtras {
  uint64_t cycle;
  uint32_t accum;
  uint32_t pc;
  uint32_t gpr[32];
};

struct Settings {
  uint32_t interval = 600, span = 32, prime = 1, rate = 75, seed = 12648430;
  bool fault = false, mash = false;
};

// One instance carries a window across steps, polls and restarts. A successful restore does not
// return to its caller, so progress has to live here and not on the stack.
struct SelfCheck {
  Settings settings;
  State state = kOff;
  GuestContext* ctx = nullptr;
  uint32_t bios = 0, game = 0;
  // boundary counts calls of savestate_selfcheck_step; next_start, deadline and start are values
  // of that same counter.
  uint32_t boundary = 0, next_start = kFirstWindow, deadline = 0, window = 0, start = 0;
  uint8_t* snapshot = nullptr;
  size_t snapshot_size = 0;
  uint32_t snap_accum = 0;
  // pass is 0 until the first counted restore, then 1 to 3; prime_left counts the uncounted
  // warm-up replays that come before.
  uint32_t pass = 0, prime_left = 0;
  bool priming = false, restore_at_frame = false;
  uint32_t k = 0;
  // Each pair is a count of mismatched frames and the index of the first: drift compares the
  // recording with replay 1, cold replay 1 with 2, warm replay 2 with 3.
  uint32_t drift = 0, drift_first = 0, cold = 0, cold_first = 0, warm = 0, warm_first = 0;
  char drift_parts[128] = {};
  bool have_reference = false;
  SelfCheckDigests post_load_reference{};
  ReplayExtras reference_extras{};
  uint64_t reference_frame = 0;
  uint32_t passed = 0, failed = 0;
  PadSlot pads[kPorts] = {};
  // Sized to the span by savestate_selfcheck_init, so the span must not change afterwards without
  // resizing them.
  std::vector<SelfCheckFrame> recorded, replay;
  std::vector<ReplayExtras> extras;
  // The masher.
  uint16_t mash_word = 0xFFFF;
  // The initial ~0u differs from the boundary counter at the start, so the first call draws a word
  // instead of repeating the initial one.
  uint32_t mash_hold = 0, mash_boundary = ~0u, mash_edges = 0;
};

SelfCheck sc;

// The result is narrowed to 32 bits, so the bounds passed in must fit there.
uint32_t env_number(const char* name, long long fallback, long long min, long long max) {
  return uint32_t(platform_env_number_parse(platform_env_text(name), fallback, min, max));
}

Settings read_settings() {
  Settings s;
  s.interval = env_number("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
  s.span = env_number("PSX_RB_SELFCHECK_SPAN", 32, 4, 120);
  s.fault = env_number("PSX_RB_SELFCHECK_FAULT", 0, 0, 0xFFFFFFFFll) != 0;
  s.prime = env_number("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
  s.mash = env_number("PSX_RB_SELFCHECK_MASH", 0, 0, 0xFFFFFFFFll) != 0;
  s.rate = env_number("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
  s.seed = env_number("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 1, 0xFFFFFFFFll);
  return s;
}

void drop_snapshot() {
  // The buffer was allocated by savestate_write_to_memory_raw and is owned here until this call.
  std::free(sc.snapshot);
  sc.snapshot = nullptr;
  sc.snapshot_size = 0;
}

void clear_pads() { std::memset(sc.pads, 0, sizeof sc.pads); }

void to_idle() {
  sc.restore_at_frame = false;
  sc.priming = false;
  sc.state = kIdle;
  // The interval runs from the end of a window, not its start: one that ends at boundary 1100 with
  // interval 600 lets the next begin at 1700.
  sc.next_start = sc.boundary + sc.settings.interval;
}

// Ends a window without a verdict: passed and failed stay as they are, and the overlay freeze
// taken when the window opened is lifted.
void savestate_selfcheck_abort(const char* reason) {
  platform_print_stderr("varnlode: selfcheck win#%u aborted (%s)\n", sc.window, reason);
  drop_snapshot();
  savestate_overlay_hooks.overlay_set_load_freeze(0);
  to_idle();
}

void savestate_selfcheck_digest_frame(SelfCheckFrame* frame) {
  // Pads are zeroed here, so a caller that wants them in the frame must copy them in after this
  // call.
  std::memset(frame->pads, 0, sizeof frame->pads);
  savestate_selfcheck_digest(sc.ctx, &frame->digests);
}

// The recorded pads of a frame, port by port as they were present.
void savestate_selfcheck_apply_pads(const SelfCheckFrame& frame) {
  for (int port = 0; port < kPorts; ++port) {
    const PadSlot& p = frame.pads[port];
    if (!p.present) continue;
    // A type of 4 or more is handed on as 0.
    PadRecord record{p.buttons, {p.axis[0], p.axis[1], p.axis[2], p.axis[3]}, uint8_t(p.type >= 4 ? 0 : p.type), 1};
    savestate_shell_hooks.shell_apply_pad_record(port, &record);
  }
}

void savestate_selfcheck_gpr_diff(const uint32_t saved[32], const GuestContext* ctx, const char* label) {
  char list[512] = {};
  int listed = 0;
  // Stops after 12 differences. An entry takes at most 22 characters, so the list needs 264 of its
  // 512 bytes at worst.
  for (int r = 0; r < 32 && listed < 12; ++r) {
    if (saved[r] == ctx->gpr[r]) continue;
    const size_t used = std::strlen(list);
    std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", listed ? " " : "", r, saved[r], ctx->gpr[r]);
    ++listed;
  }
  platform_print_stderr("varnlode: selfcheck %s gpr_diff n=%d %s%s\n", label, listed, listed ? list : "(none)",
                        listed == 12 ? " ..." : "");
}

// The verdict rests on warm alone; cold and drift are printed for information. The totals are
// raised before the line is built, so they include this window.
void savestate_selfcheck_report() {
  char drift[192];
  if (sc.drift)
    std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", sc.drift, sc.settings.span,
                  sc.drift_first, sc.drift_parts);
  else
    std::snprintf(drift, sizeof drift, "restore-drift 0/%u", sc.settings.span);
  const uint32_t span = sc.settings.span;
  std::string line;
  if (sc.warm) {
    ++sc.failed;
    line = platform_sprintf(
        "varnlode: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
        "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
        sc.window, sc.warm, span, sc.warm_first, sc.cold, span, sc.cold_first, drift, sc.passed, sc.failed);
  } else {
    ++sc.passed;
    line = platform_sprintf(
        "varnlode: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
        "(pass=%u fail=%u)",
        sc.window, span, span, sc.cold, span, drift, sc.passed, sc.failed);
  }
  if (sc.settings.mash) line += platform_sprintf(" mash_edges=%u", sc.mash_edges);
  platform_print_text(PlatformStream::err, line + "\n");
  // The window's comparisons are done, so overlays may load again.
  savestate_overlay_hooks.overlay_set_load_freeze(0);
}

void to_wait_restore() {
  sc.state = kWaitRestore;
  // Hands the restore to savestate_selfcheck_frame_hook; savestate_selfcheck_poll leaves it alone
  // while this is set.
  sc.restore_at_frame = true;
  sc.deadline = sc.boundary + kDeadline;
}

// Overwrites both the frame and its extras at k, so a comparison with the previous pass has to
// come first.
void keep_replay(uint32_t k, const SelfCheckFrame& frame) {
  sc.replay[k] = frame;
  ReplayExtras& e = sc.extras[k];
  e.cycle = psx_sched_now();
  e.accum = psx_vblank_accum_get();
  e.pc = sc.ctx->pc;
  std::memcpy(e.gpr, sc.ctx->gpr, sizeof e.gpr);
}

// Handles one boundary of a replay: feed the recorded input, digest the machine, compare with the
// reference of the current pass. After the last index it either asks for another restore or closes
// the window. With prime 1 a full window makes four restores, one uncounted and three counted.
void replay_step() {
  const uint32_t span = sc.settings.span;
  if (sc.k >= span) return to_idle();
  const uint32_t k = sc.k;
  // Input comes from the recording in priming and counted passes alike, so the replays differ in
  // machine behaviour and not in what was pressed.
  savestate_selfcheck_apply_pads(sc.recorded[k]);
  SelfCheckFrame now;
  savestate_selfcheck_digest_frame(&now);
  char parts[128];
  // A priming pass compares nothing and stores nothing; it just runs the span through.
  if (sc.priming) {
    if (++sc.k < span) return;
    if (sc.prime_left > 1) {
      --sc.prime_left;
      platform_print_stderr("varnlode: selfcheck win#%u ambient-prime pass done (%u left)\n", sc.window, sc.prime_left);
    } else {
      platform_print_stderr("varnlode: selfcheck win#%u ambient-prime done — starting counted resims\n", sc.window);
      // The next restore then sees pass 0 and starts the counted replays.
      sc.priming = false;
      sc.pass = 0;
    }
    return to_wait_restore();
  }
  if (sc.pass == 1) {
    std::memcpy(now.pads, sc.recorded[k].pads, sizeof now.pads);
    keep_replay(k, now);
    // The increment runs for each mismatched frame, but the body runs for the first alone, when
    // the old count was 0.
    if (savestate_selfcheck_compare(sc.recorded[k].digests, now.digests, parts, sizeof parts) && sc.drift++ == 0) {
      sc.drift_first = k;
      std::memcpy(sc.drift_parts, parts, sizeof parts);
    }
  } else if (sc.pass == 2) {
    if (savestate_selfcheck_compare(sc.replay[k].digests, now.digests, parts, sizeof parts) && sc.cold++ == 0) {
      sc.cold_first = k;
      platform_print_stderr("varnlode: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", sc.window, k, parts,
                            sc.extras[k].pc, sc.ctx->pc);
      char label[64];
      std::snprintf(label, sizeof label, "win#%u cold idx=%u", sc.window, k);
      savestate_selfcheck_gpr_diff(sc.extras[k].gpr, sc.ctx, label);
      psx_irq_dump_last_context(label);
    }
    // Replay 2 replaces replay 1 as the reference, after the comparison above has used the old
    // entry.
    keep_replay(k, now);
  } else {
    const SelfCheckFrame& was = sc.replay[k];
    if (savestate_selfcheck_compare(was.digests, now.digests, parts, sizeof parts) && sc.warm++ == 0) {
      sc.warm_first = k;
      const SaveStateCoreDigest &a = was.digests.core, &b = now.digests.core;
      // These extras are from replay 2, as replay 3 stores none.
      const ReplayExtras& e = sc.extras[k];
      const uint64_t cycle = psx_sched_now();
      // Each pair is printed as replay 2 / replay 3. The cycle difference is cast to signed, so a
      // replay that is 5 cycles behind shows -5.
      platform_print_stderr(
          "varnlode: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
          "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
          "host_f=%llu raw_pc=%08x/%08x\n",
          sc.window, k, parts, a.core, b.core, a.ram, b.ram, a.cpu, b.cpu, a.clk, b.clk, was.digests.av, now.digests.av,
          was.digests.cd, now.digests.cd, was.digests.sio[3], now.digests.sio[3],
          static_cast<unsigned long long>(e.cycle), static_cast<unsigned long long>(cycle),
          static_cast<long long>(cycle - e.cycle), e.accum, psx_vblank_accum_get(),
          static_cast<unsigned long long>(psx_trace_frame()), e.pc, sc.ctx->pc);
      char label[64];
      std::snprintf(label, sizeof label, "win#%u idx=%u", sc.window, k);
      savestate_selfcheck_gpr_diff(e.gpr, sc.ctx, label);
      psx_irq_dump_last_context(label);
    }
  }
  if (++sc.k < span) return;
  if (sc.pass == 1 && sc.settings.fault) {
    // Alters the reference that replay 2 is compared with: with span 32, one bit in the RAM digest
    // of entry 16.
    sc.replay[span / 2].digests.core.ram ^= 1;
    platform_print_stderr("varnlode: selfcheck win#%u fault injected idx=%u\n", sc.window, span / 2);
  }
  // Passes 1 and 2 need another restore of the same snapshot, which is why it is dropped after
  // pass 3 and not before.
  if (sc.pass < 3) return to_wait_restore();
  savestate_selfcheck_report();
  drop_snapshot();
  to_idle();
}

// Control does not come back from here, so whatever the replay needs must already be stored in sc.
[[noreturn]] void restart(GuestContext* ctx) { psx_guest_restart_at(ctx->pc); }

// Loads the snapshot, resets the state around it, then restarts the guest at the loaded pc. It
// returns to the caller only when it aborts. The order matters: the resets follow the load, and
// the post-load digest is taken after them.
void savestate_selfcheck_restore(GuestContext* ctx, const char* via) {
  if (!ctx) return savestate_selfcheck_abort("load with null cpu");
  if (!sc.snapshot) return savestate_selfcheck_abort("no snap blob");
  sc.restore_at_frame = false;
  platform_print_stderr(
      "varnlode: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
      "irq_chk_pc=%08x idle_skip=%d\n",
      sc.window, sc.priming ? 0 : int(sc.pass + 1), via, psx_exec.dirty_safe_resume_pc, psx_irq_check_hint(),
      psx_irq_last_check_pc(), psx_idle_skip_enabled() ? 1 : 0);
  if (!savestate_load_from_memory(sc.snapshot, sc.snapshot_size, sc.bios, sc.game, ctx))
    return savestate_selfcheck_abort("snap load failed");
  psx_sched_reset_after_load(ctx, 1);
  psx_irq_reset_exception_state();
  // The accumulator is kept beside the snapshot buffer, so it is put back by hand after the load.
  psx_vblank_accum_set(sc.snap_accum);
  savestate_overlay_hooks.overlay_decisions_reset();
  spu_cd_audio_reset();
  savestate_shell_hooks.shell_after_state_restore();
  gpu_vblank_clear_guard();
  gpu_vblank_clear_deferred();
  sc.k = 0;
  sc.ctx = ctx;
  if (sc.priming) {
    sc.state = kReplaying;
    platform_print_stderr("varnlode: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", sc.window,
                          ctx->pc, sc.settings.span, via);
    restart(ctx);
  }
  // True for the first counted restore of a window, so the mismatch counts are cleared once and
  // then add up over three replays.
  if (sc.pass == 0) {
    sc.drift = sc.cold = sc.warm = 0;
    sc.drift_first = sc.cold_first = sc.warm_first = 0;
    sc.drift_parts[0] = '\0';
    sc.have_reference = false;
  }
  ++sc.pass;
  sc.state = kReplaying;
  SelfCheckDigests post{};
  savestate_selfcheck_digest(ctx, &post);
  if (sc.pass == 1) {
    // Replay 1's state right after loading is the yardstick for replays 2 and 3, which should
    // start from the same point if restoring is repeatable.
    sc.post_load_reference = post;
    sc.reference_extras = {psx_sched_now(), psx_vblank_accum_get(), ctx->pc, {}};
    std::memcpy(sc.reference_extras.gpr, ctx->gpr, sizeof ctx->gpr);
    sc.reference_frame = psx_trace_frame();
    sc.have_reference = true;
    platform_print_stderr(
        "varnlode: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
        "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
        sc.window, ctx->pc, sc.settings.span, post.core.core, post.core.ram, post.core.cpu, post.core.clk,
        static_cast<unsigned long long>(psx_sched_now()), static_cast<unsigned long long>(psx_trace_frame()),
        savestate_overlay_hooks.overlay_registered_count(), savestate_overlay_hooks.overlay_load_freeze());
  } else if (sc.have_reference) {
    char parts[128];
    const SelfCheckDigests& ref = sc.post_load_reference;
    const ReplayExtras& e = sc.reference_extras;
    const bool match = savestate_selfcheck_compare(ref, post, parts, sizeof parts) == 0;
    platform_print_stderr(
        "varnlode: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
        "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d "
        "freeze=%d\n",
        sc.window, int(sc.pass), ctx->pc, sc.settings.span, match ? "MATCH" : "MISMATCH", match ? "-" : parts,
        ref.core.core, post.core.core, ref.core.ram, post.core.ram, ref.core.cpu, post.core.cpu, ref.core.clk,
        post.core.clk, static_cast<unsigned long long>(e.cycle), static_cast<unsigned long long>(psx_sched_now()),
        static_cast<unsigned long long>(sc.reference_frame), static_cast<unsigned long long>(psx_trace_frame()),
        savestate_overlay_hooks.overlay_registered_count(), savestate_overlay_hooks.overlay_load_freeze());
    // Registers are compared raw as well, so a difference that the digests do not show is still
    // reported, under the post_load_gpr label.
    const bool registers_differ = std::memcmp(e.gpr, ctx->gpr, sizeof e.gpr) != 0;
    if (!match || registers_differ) {
      char label[64];
      std::snprintf(label, sizeof label, match ? "win#%u post_load_gpr" : "win#%u post_load", sc.window);
      savestate_selfcheck_gpr_diff(e.gpr, ctx, label);
    }
    if (e.pc != ctx->pc)
      platform_print_stderr("varnlode: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", sc.window, e.pc, ctx->pc);
  }
  restart(ctx);
}

// The core's own test of the point comes first: a snapshot taken where the
// machine cannot resume (inside a precise slice, an interpreter call or
// exception handling) would restore into a fault.
bool snapshot_pc_ok(uint32_t pc) {
  // The pc must be word-aligned, accepted as a resume point by the core, and none of the three
  // fixed addresses listed here.
  if ((pc & 3) || !psx_resume_pc_valid(pc) || pc == 0xBFC00180 || pc == 0x80000000 || pc == 0x80000080) return false;
  if (!psx_irq_safe_snapshot_pc(pc)) return false;
  // Drops the segment bits, so 0x80012344 is tested as 0x00012344. Outside the 0xBFC00000 range,
  // an address below 0x1000 or past the end of RAM is refused.
  const uint32_t physical = pc & 0x1FFFFFFC;
  return (pc >= 0xBFC00000 && pc < 0xBFD00000) || (physical >= 0x1000 && physical < psx_mem_ram_size());
}

// Tries the candidates in order and uses the first that passes. When none does, the window stays
// armed and the next poll tries again until the deadline.
void take_snapshot(GuestContext* ctx, uint32_t hint) {
  uint32_t chosen = 0;
  for (uint32_t pc : {hint, psx_irq_last_check_pc(), psx_irq_check_hint(), ctx->gpr[31], ctx->pc}) {
    if (snapshot_pc_ok(pc)) {
      chosen = pc;
      break;
    }
  }
  // 0 can stand for no choice because snapshot_pc_ok refuses it: its physical address lies below
  // 0x1000.
  if (chosen == 0) return;
  // The chosen pc goes into a copy, so the running guest's own pc is not disturbed.
  GuestContext copy = *ctx;
  copy.pc = chosen;
  drop_snapshot();
  if (!savestate_write_to_memory_raw(&copy, sc.bios, sc.game, &sc.snapshot, &sc.snapshot_size))
    return savestate_selfcheck_abort("snap save failed");
  // Frame indices of the recording are counted from this boundary.
  sc.start = sc.boundary;
  sc.snap_accum = psx_vblank_accum_get();
  sc.state = kRecording;
  platform_print_stderr(
      "varnlode: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", sc.window,
      sc.boundary, chosen, sc.snapshot_size, sc.settings.span, sc.snap_accum,
      static_cast<unsigned long long>(psx_trace_frame()), chosen != hint ? " (picked)" : "");
}

uint32_t xorshift(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // These shifts turn 0 into 0, which would repeat for good, so a fixed non-zero value takes its
  // place.
  return x ? x : 0xA5A5A5A5u;
}

}  // namespace

// Leaves the state at kOff when the switch is off or the HLE scheduler is not in use, and the
// other entry points then do nothing or answer 0.
void savestate_selfcheck_init(GuestContext* ctx, uint32_t bios, uint32_t game) {
  if (!platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_RB_SELFCHECK"))) return;
  if (!psx_hle_scheduler_enabled()) {
    platform_print_stderr("varnlode: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
    return;
  }
  sc.settings = read_settings();
  sc.ctx = ctx;
  sc.bios = bios;
  sc.game = game;
  sc.mash_word = 0xFFFF;
  sc.mash_hold = sc.mash_edges = 0;
  // Allocated once for the whole run; later windows overwrite the same entries.
  sc.recorded.assign(sc.settings.span, SelfCheckFrame{});
  sc.replay.assign(sc.settings.span, SelfCheckFrame{});
  sc.extras.assign(sc.settings.span, ReplayExtras{});
  sc.state = kIdle;
  sc.next_start = kFirstWindow;
  if (psx_idle_skip_enabled()) {
    psx_idle_skip_set_enabled(0);
    platform_print_stderr("varnlode: selfcheck — idle_skip forced off\n");
  }
  const Settings& s = sc.settings;
  platform_print_stderr("varnlode: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                        s.interval, s.span, s.fault ? 1 : 0, s.prime, s.mash ? 1 : 0, s.rate, s.seed);
}

// Advances the boundary counter and drives the state machine. It opens windows, records and
// replays, but the snapshot and the restores happen in the poll and the frame hook.
void savestate_selfcheck_step() {
  if (sc.state == kOff) return;
  if (sc.state == kReplaying) psx_guest_clear_restarted();
  const uint32_t before = sc.boundary++;
  switch (sc.state) {
    case kIdle:
      // A window waits for the entry point to have been reached, a display that is not 24-bit and
      // no queued save or load; until then the test is repeated at each boundary.
      if (sc.boundary >= sc.next_start && psx_exec_entry_reached() && !gpu_display_is_24bit() &&
          !savestate_request_pending()) {
        ++sc.window;
        clear_pads();
        savestate_overlay_hooks.overlay_set_load_freeze(1);
        sc.state = kArmed;
        sc.deadline = sc.boundary + kDeadline;
      }
      break;
    case kArmed:
      clear_pads();
      // A window armed at boundary 900 has deadline 910, so it is given up at 911.
      if (sc.deadline < sc.boundary) savestate_selfcheck_abort("no BB-edge save opportunity");
      break;
    case kRecording:
      // A queued save or load would change what the window measures, so the window gives way to
      // it.
      if (savestate_request_pending()) return savestate_selfcheck_abort("user savestate during record");
      // The count before this step gives the index: a snapshot at boundary 900 makes the next step
      // fill entry 0, and with span 32 entry 31 is the last.
      if (before - sc.start < sc.settings.span) {
        SelfCheckFrame& frame = sc.recorded[before - sc.start];
        savestate_selfcheck_digest_frame(&frame);
        // Must follow the digest call, which zeroes the frame's pads.
        std::memcpy(frame.pads, sc.pads, sizeof frame.pads);
      }
      // Starts the next boundary with no port present, so a port not noted again is skipped in the
      // replay.
      clear_pads();
      if (sc.boundary - sc.start >= sc.settings.span) {
        sc.pass = 0;
        sc.prime_left = sc.settings.prime;
        // With prime 0 the first restore is already counted replay 1.
        sc.priming = sc.settings.prime > 0;
        to_wait_restore();
      }
      break;
    case kWaitRestore:
      if (sc.deadline < sc.boundary) savestate_selfcheck_abort("no BB-edge load opportunity");
      break;
    case kReplaying:
      if (savestate_request_pending()) return savestate_selfcheck_abort("user savestate during replay");
      replay_step();
      break;
    case kOff: break;
  }
}

// Called at safe points. An armed window takes its snapshot here; a null ctx leaves it armed for a
// later call.
void savestate_selfcheck_poll(GuestContext* ctx, uint32_t hint_pc) {
  if (sc.state == kArmed && ctx) take_snapshot(ctx, hint_pc);
  else if (sc.state == kWaitRestore && !sc.restore_at_frame) savestate_selfcheck_restore(ctx, "safe_point");
}

// Carries out the restores that to_wait_restore asks for, using the context stored in sc. On
// success the guest is restarted and this does not return.
void savestate_selfcheck_frame_hook() {
  if (sc.state == kWaitRestore && sc.restore_at_frame) savestate_selfcheck_restore(sc.ctx, "present");
}

// Collects input while a window is armed or recording and ignores it otherwise. The last note for
// a port within a boundary wins, and a null axis keeps the earlier axis values.
void savestate_selfcheck_note_pad(int port, uint16_t buttons, const uint8_t axis[4], uint8_t type) {
  if ((sc.state != kArmed && sc.state != kRecording) || port < 0 || port >= kPorts) return;
  PadSlot& p = sc.pads[port];
  p.buttons = buttons;
  if (axis) std::memcpy(p.axis, axis, 4);
  p.type = type;
  p.present = 1;
}

// Supplies generated input for the recording, answering 1 when it replaced *pad_word. Replays get
// 0 here, since their input comes from the recorded frames. The sequence depends on the seed and
// the boundaries at which it is asked.
int savestate_selfcheck_mash_input(uint16_t* pad_word) {
  if (!sc.settings.mash || !pad_word || sc.state < kArmed || sc.state > kRecording) return 0;
  // A new word is considered once per boundary, so further calls within the same one get the same
  // word.
  if (sc.mash_boundary != sc.boundary) {
    sc.mash_boundary = sc.boundary;
    if (sc.mash_hold > 0) {
      // A hold of n adds n boundaries to the one where the word was drawn, so n = 2 keeps it for
      // three.
      --sc.mash_hold;
    } else {
      static constexpr uint16_t kButtons[12] = {0x10,   0x40,   0x80,  0x20,  0x1000, 0x2000,
                                                0x4000, 0x8000, 0x400, 0x800, 0x100,  0x200};
      uint32_t r1 = xorshift(sc.settings.seed), r2 = xorshift(r1);
      uint32_t n = r2 % 3;
      uint16_t word = 0xFFFF;
      // With rate 75, about three draws in four press something; the others release everything for
      // one to three boundaries.
      if (r1 % 100 < sc.settings.rate) {
        uint32_t r3 = xorshift(r2);
        uint16_t mask = kButtons[r3 % 12];
        // n serves here as the number of extra buttons, 0 to 2, and is drawn afresh below as the
        // hold. A repeated button adds nothing to the mask.
        for (uint32_t extra = 0; extra < n; ++extra) {
          r3 = xorshift(r3);
          mask |= kButtons[r3 % 12];
        }
        const uint32_t o = xorshift(r3);
        r2 = xorshift(o);
        n = r2 % 3 + 1;
        // A pressed button is a 0 bit: mask 0x1040 becomes the word 0xEFBF.
        word = uint16_t(~mask);
        // Remainders 0 to 7 pass, so about 8 presses in 100 also clear bit 0x8.
        if (o % 100 <= 7) word &= uint16_t(~0x8u);
      }
      // The last number drawn seeds the next draw, so the sequence carries on through later
      // windows.
      sc.settings.seed = r2;
      sc.mash_hold = n;
      // Counts changes of the word, not presses: drawing the same word again adds nothing.
      if (word != sc.mash_word) ++sc.mash_edges;
      sc.mash_word = word;
    }
  }
  *pad_word = sc.mash_word;
  return 1;
}

bool savestate_selfcheck_enabled() { return sc.state != kOff; }
int savestate_selfcheck_window_armed() { return sc.state >= kArmed ? 1 : 0; }
// Unlike the armed query, this one leaves out the wait for the snapshot, when nothing is being
// recorded yet.
int savestate_selfcheck_window_active() { return sc.state >= kRecording ? 1 : 0; }
int savestate_selfcheck_recording_or_replaying() { return sc.state >= kRecording ? 1 : 0; }
// Waiting for a restore counts as replaying, so the answer stays 1 between passes.
int savestate_selfcheck_replaying() { return sc.state >= kWaitRestore ? 1 : 0; }
SelfCheckTotals savestate_selfcheck_totals() { return {sc.passed, sc.failed}; }
