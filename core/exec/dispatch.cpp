// The execution dispatcher: a guest pc the BIOS dispatch loop does not serve
// from its table runs as translated game code, native overlay code, or in the
// interpreter, which hands back at the first transfer to valid static code.
//
// Interrupt checks made here may leave through a longjmp (handler exits,
// thread switches): nothing with a destructor lives in these frames.
#include <algorithm>
#include <iterator>

#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/exec/game_call.h"
#include "core/exec/interp.h"
#include "core/exec/kept_calls.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/hooks/recompiled.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/timing/irq_service.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kInstructionGuard = 1000000;
constexpr uint64_t kPumpGap = 4095;
constexpr uint32_t kPollEvery = 64;
constexpr uint32_t kServerPollEvery = 4096;
constexpr uint32_t kProbeSlots = 128;
constexpr uint32_t kLowCode = 0x10000;

DirtyPcStat dirty_pc_stats[kDirtyPcSlots];
bool recursion_guard_fired = false;

uint32_t recursion_limit() {
  static constinit VarnlodeV4::EnvNumber limit{"PSX_RECURSION_LIMIT", 256, 32, 1ll << 30};
  return uint32_t(limit.value());
}

bool dirty_entry_poll_on() {
  static constinit VarnlodeV4::EnvSwitch poll{"PSX_DIRTY_ENTRY_POLL", EnvSwitchStyle::default_on};
  return poll.enabled();
}

uint32_t physical(uint32_t pc) {
  uint32_t phys = pc & 0x1FFFFFFF;
  return phys < kRamStoreBytes ? phys & psx_memory_map.ram_mask : phys;
}

bool low29_equal(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFF) == 0; }

uint32_t stat_hash(uint32_t pc) { return (pc * 227761u) & (kDirtyPcSlots - 1); }

DirtyPcStat* find_stat(uint32_t pc, bool claim) {
  uint32_t phys = pc & 0x1FFFFFFF;
  if (phys == 0) return nullptr;
  uint32_t index = stat_hash(pc);
  for (uint32_t i = 0; i < kProbeSlots; ++i) {
    DirtyPcStat& slot = dirty_pc_stats[(index + i) & (kDirtyPcSlots - 1)];
    if (slot.pc == phys) return &slot;
    if (slot.pc == 0) {
      if (!claim) return nullptr;
      slot.pc = phys;
      return &slot;
    }
  }
  return nullptr;
}

void mark_entry(uint32_t pc, uint32_t phys) {
  if (phys >= kRamStoreBytes) return;
  uint32_t word = phys >> 7, bit = 1u << ((phys >> 2) & 31);
  psx_capture.entry[0][word] |= bit;
  switch (pc >> 29) {
    case 0: psx_capture.entry[1][word] |= bit; break;
    case 4: psx_capture.entry[2][word] |= bit; break;
    case 5: psx_capture.entry[3][word] |= bit; break;
    default: break;
  }
}

// An interrupt check on behalf of interpreted code that resumes at `resume`.
void check_at(GuestContext* ctx, uint32_t kind, uint32_t resume) {
  if (psx_irq_refused_inline(ctx)) return;  // the refusal reads neither site word
  uint32_t saved_kind = psx_exec.site_kind;
  uint32_t saved_resume = psx_exec.dirty_safe_resume_pc;
  psx_exec.site_kind = kind;
  psx_exec.dirty_safe_resume_pc = resume;
  psx_irq_service(ctx);
  psx_exec.dirty_safe_resume_pc = saved_resume;
  psx_exec.site_kind = saved_kind;
}

// A check that found pc 0 left by an interrupt resumes where it was made.
void restore_after_async_rfe(GuestContext* ctx, uint32_t resume) {
  if (resume != 0 && ctx->pc == 0) {
    ctx->pc = resume;
    ++psx_exec_stats.async_rfe_fire;
  }
}

bool mtc0_status_or_cause(uint32_t word) { return (word & 0xFFE0F000) == 0x40806000; }

bool software_interrupt_pending(const GuestContext* ctx) {
  uint32_t sr = ctx->cop0[kCop0Sr];
  return (sr & ctx->cop0[kCop0Cause] & 0x300) && (sr & kSrIec);
}

bool interrupt_deliverable_now(const GuestContext* ctx) {
  return (psx_memory_map.i_stat & psx_memory_map.i_mask) && !psx_irq_in_exception() &&
         (ctx->cop0[kCop0Sr] & (kSrIec | kSrIm2)) == (kSrIec | kSrIm2);
}

// A long interpreted stretch without a check gets one.
[[gnu::noinline]] void pump_overdue(GuestContext* ctx) {
  ExecStats& st = psx_exec_stats;
  st.check_mark = st.dirty_ram_insns;
  ++st.dirty_pump_count;
  uint32_t resume = ctx->pc;
  check_at(ctx, kSiteDispatchPump, resume);
  restore_after_async_rfe(ctx, resume);
  psx_exec.dirty_safe_resume_pc = 0;
}

}  // namespace

// The mark plus the largest gap recorded, at most the pump's gap, as the
// last look found them. Both only grow, so a value left behind only sends
// more ends to look.
uint64_t psx_exec_pump_look_beyond = 0;

// In the dispatcher's phase.
void psx_exec_pump_look(GuestContext* ctx) {
  ExecStats& st = psx_exec_stats;
  const uint64_t gap = st.dirty_ram_insns - st.check_mark;
  if (gap > st.dirty_pump_max_gap_insns) st.dirty_pump_max_gap_insns = gap;
  if (gap > kPumpGap) {
    relaxed_set(psx_exec.phase, kPhaseDispatch);
    pump_overdue(ctx);
  }
  psx_exec_pump_look_beyond = st.check_mark + std::min(st.dirty_pump_max_gap_insns, kPumpGap);
}

void psx_exec_note_zero_pc(GuestContext* ctx, uint32_t pc) {
  ExecStats& st = psx_exec_stats;
  ++st.pczero_count;
  if (st.pczero_seen) return;
  st.pczero_seen = 1;
  st.pczero_addr = pc;
  st.pczero_ra = ctx->gpr[31];
  st.pczero_in_exc = uint32_t(psx_irq_in_exception());
  st.pczero_async_rfe = 0;
  st.pczero_dirty_safe = psx_exec.dirty_safe_resume_pc;
}

namespace {

struct Entry {
  uint32_t pc;
  uint32_t stop_pc;
  bool outside_span;
  bool in_text;
  bool kernel_entry;
  DirtyPcStat* stat;
};

void add_insns(const Entry& e, uint64_t n) {
  if (e.stat) e.stat->insns += n;
}

// The instruction guard: a stretch that never reaches static code yields.
void guard_yield(GuestContext* ctx, const Entry& e, uint32_t cur) {
  ExecStats& st = psx_exec_stats;
  psx_exec_midblock.last_pc = cur;
  psx_exec_midblock.last_insn = psx_interp_fetch_word(cur);
  psx_exec_midblock.reason = "instruction guard";
  ++st.dirty_ram_guard_yields;
  ++st.dirty_ram_blocks;
  ctx->pc = cur;
  add_insns(e, kInstructionGuard);
  st.last_exit_pc = cur;
  if (st.dirty_ram_insns - st.check_mark <= kPumpGap) return;
  st.check_mark = st.dirty_ram_insns;
  psx_interp_pending_load_commit(ctx);
  check_at(ctx, kSiteInstructionGuard, cur);
  restore_after_async_rfe(ctx, cur);
  psx_exec.dirty_safe_resume_pc = 0;
}

// Interprets from e.pc until a hand-back, a stop, a refusal or the guard.
// Returns false when the very first instruction was refused.
bool interpret(GuestContext* ctx, const Entry& e, bool page_known) {
  ExecStats& st = psx_exec_stats;
  bool handoff = e.outside_span && e.in_text;
  uint32_t cur = e.pc;
  uint32_t page = physical(cur) >> 12;
  for (uint32_t n = 0; n < kInstructionGuard; ++n) {
    uint32_t word = psx_interp_fetch_word(cur);
    uint32_t next = 0;
    int32_t redirected = psx_interp_step(ctx, cur, word, &next);
    if (psx_interp_stop.stopped) {
      if (n == 0) return false;
      ExecMidblockRecord& m = psx_exec_midblock;
      ++m.midblock;
      m.entry = e.pc;
      m.entry_ra = ctx->gpr[31];
      m.entry_sp = ctx->gpr[29];
      m.entry_insns = n;
      m.last_pc = psx_interp_stop.pc;
      m.last_insn = psx_interp_stop.word;
      m.reason = psx_interp_stop.reason;
      ctx->pc = 0;
      return true;
    }
    ++st.dirty_ram_insns;
    if (mtc0_status_or_cause(word) && software_interrupt_pending(ctx)) {
      uint32_t resume = next ? next : cur + 4;
      ctx->pc = resume;
      psx_interp_pending_load_commit(ctx);
      check_at(ctx, psx_exec.site_kind, resume);
    }
    bool exit_b = false;
    if (redirected) {
      if (psx_exec.shadow_escape) {  // exit A
        ++st.dirty_ram_blocks;
        add_insns(e, n + 1);
        return true;
      }
      psx_irq_leave_if_returned(ctx);
      uint32_t t = ctx->pc;
      if (t != 0) {
        st.check_mark = st.dirty_ram_insns;
        if (!psx_irq_checked_here(t)) check_at(ctx, kSiteInterpTransfer, t);
        if (psx_exec.shadow_escape) {
          exit_b = true;
        } else if (ctx->pc == 0) {
          ctx->pc = t;
          ++st.async_rfe_fire;
        } else if (!low29_equal(ctx->pc, t)) {
          exit_b = true;
        }
      } else {
        exit_b = true;
      }
      if (!exit_b) {
        ctx->pc = t;
        uint32_t tphys = physical(t);
        if (t == e.stop_pc || e.kernel_entry || !e.outside_span || tphys < kLowCode || !psx_mem_must_interpret(t)) {
          exit_b = true;
        } else if (overlay_hooks.overlay_pc_has_candidate(tphys) && overlay_hooks.overlay_native_try_call(ctx, t)) {
          ++st.native_handoffs;
          ++st.dirty_ram_blocks;
          add_insns(e, n + 1);
          return true;
        } else if (handoff && psx_interp_mixed_owner_ok(ctx, t)) {
          ++st.native_handoffs;
          exit_b = true;
        } else if (mod_hooks_active && mods_hooks.mod_dispatch_entry_hooks(ctx, t)) {
          exit_b = true;
        } else {
          cur = t;
          page = tphys >> 12;
          page_known = true;
          if ((n + 1) % kServerPollEvery == 0) {
            debug_hooks.dbg_server_poll();
            debug_hooks.dbg_server_idle();
            devices_events_changed();  // a debug command may reach any device
          }
          continue;
        }
      }
    } else {
      cur = next;
      uint32_t nphys = physical(next);
      if (handoff && recompiled_hooks.rec_game_entry_valid_for_handoff(next) && psx_interp_mixed_owner_ok(ctx, next)) {
        ++st.native_handoffs;
        exit_b = true;
      } else if (e.stop_pc != 0 && next == e.stop_pc) {
        ctx->pc = e.stop_pc;
        st.check_mark = st.dirty_ram_insns;
        if (!psx_irq_checked_here(e.stop_pc)) check_at(ctx, kSiteStopPc, e.stop_pc);
        if (psx_exec.shadow_escape || (ctx->pc != 0 && !low29_equal(ctx->pc, e.stop_pc))) {
          exit_b = true;
        } else {
          if (ctx->pc == 0) ++st.async_rfe_fire;
          ctx->pc = e.stop_pc;
          ++st.dirty_ram_blocks;
          st.last_exit_pc = e.stop_pc;
          add_insns(e, n + 1);
          return true;
        }
      } else if (nphys < kLowCode && !psx_interp_pending_load.pending && psx_mem_kernel_patch_end(nphys) &&
                 psx_mem_kernel_code_intact(nphys)) {
        ctx->pc = next;
        ++st.native_handoffs;
        ++st.dirty_ram_blocks;
        add_insns(e, n + 1);
        st.last_exit_pc = next;
        return true;
      } else if (page_known && (nphys >> 12) == page) {
        // still on a page known to be interpreted
      } else if (psx_mem_must_interpret(next)) {
        page_known = true;
      } else if (recompiled_hooks.rec_game_in_text(next) && !recompiled_hooks.rec_game_entry_valid(next)) {
        page_known = false;
      } else {
        ctx->pc = next;
        int32_t moved = psx_exec_handback_check(ctx, next, kSiteHandBack);
        ++st.dirty_ram_blocks;
        add_insns(e, n + 1);
        st.last_exit_pc = moved ? ctx->pc : next;
        return true;
      }
      if (!exit_b) {
        page = nphys >> 12;
        continue;
      }
    }
    ++st.dirty_ram_blocks;
    add_insns(e, n + 1);
    st.last_exit_pc = ctx->pc;
    return true;
  }
  guard_yield(ctx, e, cur);
  return true;
}

// interpret() under a stop flag of its own, the caller's set aside until it
// ends. A callee of interpreted code or a handler runs nested inside a step;
// its refusal ends its own stretch and must not read as a refusal of the
// step that called it.
bool interpret_own_stop(GuestContext* ctx, const Entry& e, bool page_known) {
  const uint8_t caller_stop = psx_interp_stop.stopped;
  psx_interp_stop.stopped = 0;
  const bool ran = interpret(ctx, e, page_known);
  psx_interp_stop.stopped = caller_stop;
  return ran;
}

// Static game code or a native overlay function at pc; true when one ran.
bool run_static_or_native(GuestContext* ctx, uint32_t pc, uint32_t phys, bool* in_text, bool* fp_owed,
                          OverlayFpSnapshot* fp) {
  if (GameCall call; recompiled_hooks.rec_game_find_call(pc, &call)) {
    // Only bookkeeping runs between the range check and the call (the
    // lockstep arm included): the entry stays valid.
    ++mixed_depth_now;
    relaxed_set(psx_exec.phase, kPhaseStatic);
    psx_lockstep_func_around(ctx, pc, [&] {
      psx_game_call_run(ctx, call);
      return 1;
    });
    relaxed_set(psx_exec.phase, kPhaseDispatch);
    --mixed_depth_now;
    return true;
  }
  *in_text = recompiled_hooks.rec_game_in_text(pc);
  if (*in_text) {
    psx_segment_miss_log_game(pc, recompiled_hooks.rec_game_has_entry, ctx->gpr[31], ctx->gpr[29], psx_trace_frame());
  }
  if (!overlay_hooks.overlay_fp_log_enabled()) return overlay_hooks.overlay_native_try_call(ctx, pc) != 0;
  bool interpretable = phys < kLowCode || phys >= psx_overlay_region_floor || psx_mem_must_interpret(pc);
  if (!interpretable || !overlay_hooks.overlay_pc_has_candidate(phys)) return false;
  overlay_hooks.overlay_fp_log_begin(fp, ctx);
  InsnFreezeWatch& w = psx_exec_freeze;
  if (w.freeze_addr != 0 && phys == w.freeze_addr && ++w.count >= w.nth) w.frozen = 1;
  if (overlay_hooks.overlay_native_try_call(ctx, pc)) {
    overlay_hooks.overlay_fp_log_record(pc, fp, ctx, 1);
    return true;
  }
  *fp_owed = true;
  return false;
}

// Watched by verdicts from page bits: it never moves.
constexpr uint32_t kNoPageWrites = 0;

void keep_call(uint32_t pc, const GameCall& call) {
  const KeptCodeVerdict& v = call.verdict;
  // None at a vector address, whose entry has the entry hook's work: so the
  // quiet calls, which need a kept call that holds, never test for one.
  if (v.generation == 0 || pc == psx_vsync_query.func || (call.pc & 0x1FFFFFFF) < kFnEntryVectorEnd) return;
  KeptCall kept = {call.pc, call.resume_pc, v.generation, 0, &kNoPageWrites, call.host_function};
  if (v.first != kVerdictFromPageBits) {
    if (v.first != v.last) return;
    kept.watch = &psx_text_page_writes[v.first];
    kept.writes = v.writes[0];
  }
  psx_exec_kept_call_slot(pc) = kept;
}

// The recursion limit once a dispatch read it; until then 0 sends every
// nested entry the long way.
int32_t plain_limit_read = 0;

bool pc_watched(uint32_t pc) { return pc == 0x80046264 || pc == 0x8001A954 || pc == kExceptionReturnSentinel; }

}  // namespace

const DirtyPcStat* psx_exec_dirty_pc_stat(uint32_t pc) { return find_stat(pc, false); }

int32_t psx_exec_handback_check(GuestContext* ctx, uint32_t target, uint32_t site_kind) {
  psx_exec_stats.check_mark = psx_exec_stats.dirty_ram_insns;
  if (!psx_irq_checked_here(target)) check_at(ctx, site_kind, target);
  if (psx_exec.shadow_escape) return 1;
  if (target != 0 && ctx->pc == 0) {
    ctx->pc = target;
    ++psx_exec_stats.async_rfe_fire;
    return 0;
  }
  if (ctx->pc != 0 && !low29_equal(ctx->pc, target)) return 1;
  ctx->pc = target;
  return 0;
}

namespace {

// Every dispatch but the plain entries: watched, guarded, traced, native,
// interpreted or refused.
[[gnu::noinline]] int32_t dispatch_general(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  ExecStats& st = psx_exec_stats;
  if (!recursion_guard_fired && psx_exec.dispatch_depth > int32_t(recursion_limit())) {
    recursion_guard_fired = true;
    diagnostics_hooks.diag_fatal_halt(
        "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block cycle for the "
        "recursing PC)");
  }
  psx_exec_entry_trigger_check(ctx, pc);
  if (pc == 0x80046264) psx_exec_watch_note(&psx_exec_watch[kWatchDispatch80046264]);
  if (pc == 0x8001A954) psx_exec_watch_note(&psx_exec_watch[kWatchDispatch8001A954]);

  int32_t saved_active = psx_exec.interp_active;
  int32_t saved_phase = relaxed_get(psx_exec.phase);
  uint32_t saved_kind = psx_exec.site_kind;
  psx_exec.interp_active = 1;
  relaxed_set(psx_exec.phase, kPhaseDispatch);

  uint32_t phys = pc & 0x1FFFFFFF;
  Entry e = {pc, stop_pc, psx_exec.span_hi == 0 || phys < psx_exec.span_lo || phys >= psx_exec.span_hi, true, true,
             nullptr};
  bool fp_owed = false;
  OverlayFpSnapshot fp;

  if (pc == kExceptionReturnSentinel) {
    ++st.reach_dirty;
    if (!psx_irq_in_exception()) ++st.reach_traps;
    ctx->pc = 0;
    psx_irq_leave_handler();
  } else if (e.outside_span && run_static_or_native(ctx, pc, phys, &e.in_text, &fp_owed, &fp)) {
    // ran as static or native code
  } else if (!psx_mem_must_interpret(pc) && !e.in_text) {
    psx_exec.interp_active = saved_active;
    relaxed_set(psx_exec.phase, saved_phase);
    return 0;
  } else {
    uint32_t masked = physical(pc);
    bool hooked = false;
    if (e.outside_span) {
      if (phys < kLowCode || phys >= psx_overlay_region_floor || psx_mem_must_interpret(pc)) ++st.dirty_dispatches;
      e.kernel_entry = masked <= 0xFFFF;
      hooked = mod_hooks_active && mods_hooks.mod_dispatch_entry_hooks(ctx, pc);
      if (!hooked) {
        e.stat = find_stat(pc, true);
        if (e.stat) ++e.stat->hits;
        mark_entry(pc, phys);
        if (pc != st.last_exit_pc && e.stat) {
          ++e.stat->entries;
          // Through a local: handing the table a pointer into the stat cost
          // the inlined interpreter loop a register move per instruction.
          uint8_t occ_ok = 0;
          e.stat->occ_crc = overlay_hooks.overlay_last_crc(pc, &occ_ok);
          e.stat->occ_ok = occ_ok;
          e.stat->ext_ra = ctx->gpr[31];
        }
      }
    }
    if (!hooked) {
      st.last_exit_pc = 0;
      bool page_known = psx_mem_must_interpret(pc);
      bool run = true;
      if (dirty_entry_poll_on() && (interrupt_deliverable_now(ctx) || ++st.dirty_entry_polls % kPollEvery == 0)) {
        ctx->pc = pc;
        st.check_mark = st.dirty_ram_insns;
        psx_irq_service_at_inline(ctx, pc);
        if (ctx->pc == 0) {
          ctx->pc = pc;
        } else if (!low29_equal(ctx->pc, pc)) {
          ++st.dirty_ram_blocks;
          st.last_exit_pc = ctx->pc;
          run = false;
        }
      }
      if (run && !interpret_own_stop(ctx, e, page_known)) {
        psx_exec.interp_active = saved_active;
        relaxed_set(psx_exec.phase, saved_phase);
        return 0;
      }
      psx_interp_pending_load_commit(ctx);
      if (fp_owed) overlay_hooks.overlay_fp_log_record(pc, &fp, ctx, 0);
    }
  }

  if (ctx->pc == 0) psx_exec_note_zero_pc(ctx, pc);
  psx_exec_pump_if_overdue(ctx);
  psx_exec.interp_active = saved_active;
  relaxed_set(psx_exec.phase, saved_phase);
  psx_exec.site_kind = saved_kind;
  return 1;
}

}  // namespace

namespace {

// A plain entry the kept calls do not hold: looked up, kept when its verdict
// holds for the generation, and run; anything else takes the general road.
[[gnu::noinline]] int32_t dispatch_unkept(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  if (plain_limit_read == 0) [[unlikely]] {
    plain_limit_read = int32_t(recursion_limit());
    psx_exec_plain_road_changed();
  }
  GameCall call;
  if (psx_exec_plain_road_closed() || pc_watched(pc) || !recompiled_hooks.rec_game_find_call(pc, &call)) {
    return dispatch_general(ctx, pc, stop_pc);
  }
  keep_call(pc, call);
  psx_exec_run_plain_entry<true, false>(ctx, pc, call);
  return 1;
}

// A kept call that holds, entered while a dispatch, a slice or a check is in
// progress.
[[gnu::noinline]] void dispatch_kept_saving_modes(GuestContext* ctx, uint32_t pc) {
  psx_exec_run_plain_entry<false, false>(ctx, pc, psx_exec_kept_call_slot(pc));
}

}  // namespace

int32_t psx_exec_dispatch(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  if (psx_exec_dispatch_kept(ctx, pc)) [[likely]] return 1;
  const KeptCall& kept = psx_exec_kept_call_slot(pc);
  if (!psx_exec_kept_call_holds(kept, pc) || psx_exec_plain_road_closed()) return dispatch_unkept(ctx, pc, stop_pc);
  dispatch_kept_saving_modes(ctx, pc);
  return 1;
}

void psx_exec_plain_road_changed() {
  const bool closed = (psx_exec_entry_trigger_waiting | int32_t(psx_exec.span_hi) | psx_lockstep_func_watching) != 0;
  psx_exec_plain_depth_limit = closed ? -1 : plain_limit_read;
  psx_exec_quiet_off_mark(kQuietOffPlainClosed, closed);
}

KeptCall psx_exec_kept_calls[kKeptCallSlots];
QuietCallWords psx_exec_quiet;
QuietCallCounts psx_exec_quiet_counts;
int32_t psx_exec_plain_depth_limit = 0;

void psx_exec_forget_kept_calls() {
  std::fill(std::begin(psx_exec_kept_calls), std::end(psx_exec_kept_calls), KeptCall{});
}
