// Precise interrupt slices: when an interrupt could fall due inside a
// translated block, the block is interpreted instead, instruction by
// instruction, and the interrupt is taken where it became deliverable.

#include "core/exec/exec.h"
#include "core/exec/interp.h"
#include "core/exec/slices.h"
#include "core/hooks/recompiled.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

int32_t psx_exec_precise_slice_enabled = 0;
uint32_t psx_exec_fast_off = kFastOffLoadDelay | kFastOffPollProof;  // neither switch read yet
// Keeps a slice from starting inside another one.
int32_t psx_exec_slice_in_progress = 0;
PreciseSliceStats psx_slice_stats{};

namespace {

PreciseSliceStats& st = psx_slice_stats;

bool always_slice() {
  static constinit VarnlodeV4::EnvSwitch always{"PSX_PRECISE_ALWAYS", EnvSwitchStyle::on_if_one};
  return always.enabled();
}

// Extra cycles added to a block's length when judging whether an event could fall inside it. Read
// from the environment once; -1 marks it as unread, which no parsed value can equal because they
// are unsigned.
uint32_t margin() {
  static int64_t cached = -1;
  if (cached < 0) cached = psx_exec_precise_margin_parse(platform_env_text("PSX_PRECISE_MARGIN"));
  return uint32_t(cached);
}

// Software interrupts are bits 8 and 9 of both SR and Cause; device interrupts need bit 10 of SR.
// Bit 0 of SR must be set for either. With a device interrupt pending, an SR of 0x401 delivers and
// 0x001 does not.
bool interrupt_deliverable(const GuestContext* ctx) {
  const uint32_t sr = ctx->cop0[kCop0Sr];
  const uint32_t software = sr & ctx->cop0[kCop0Cause] & 0x300;
  const uint32_t pending = software | (psx_memory_map.i_stat & psx_memory_map.i_mask);
  return pending && !psx_irq_in_exception() && (sr & 1) && ((sr & 0x400) || software);
}

// Game text that the dispatcher would hand to translated code: neither
// must-interpret nor the start of a game function.
bool plain_text(uint32_t pc) {
  return recompiled_hooks.rec_game_in_text(pc) && !psx_mem_must_interpret(pc) &&
         !recompiled_hooks.rec_game_has_entry(pc);
}

// Takes the deliverable interrupt at a; returns where execution continues.
uint32_t take_interrupt(GuestContext* ctx, uint32_t a, bool count_async_return) {
  st.slice_committed = a;
  st.slice_istat = psx_memory_map.i_stat;
  st.slice_imask = psx_memory_map.i_mask;
  st.slice_sr = ctx->cop0[kCop0Sr];
  ctx->pc = a;
  const uint32_t saved_kind = psx_exec.site_kind;
  psx_exec.site_kind = kSitePreciseSlice;
  psx_exec.dirty_safe_resume_pc = a;
  psx_exec_stats.check_mark = psx_exec_stats.dirty_ram_insns;
  psx_irq_service(ctx);
  psx_exec.dirty_safe_resume_pc = 0;
  psx_exec.site_kind = saved_kind;
  ++st.slice_irq_taken;
  // A pc of 0 after the service means that no new destination was set, and execution goes on at a,
  // where it was interrupted.
  if (ctx->pc != 0) return ctx->pc;
  if (count_async_return) ++psx_exec_stats.async_rfe_fire;
  return a;
}

// Called at entry and again at the end, so the entry's values stand only while the slice runs.
void note_exit(uint32_t pc) {
  st.exit_pc = pc;
  st.dirty = psx_mem_must_interpret(pc) != 0;
  st.in_text = recompiled_hooks.rec_game_in_text(pc) != 0;
}

}  // namespace

uint32_t psx_exec_precise_margin_parse(const char* value) {
  return uint32_t(platform_env_number_parse(value, 0, 0, 0x7FFFFFFF));
}

void psx_exec_set_fast_off(uint32_t bit, bool on) {
  psx_exec_fast_off = on ? psx_exec_fast_off | bit : psx_exec_fast_off & ~bit;
}

// Sets the flag and its fast-off bit together; setting one alone would let them disagree.
void psx_exec_set_precise_slice(bool on) {
  psx_exec_precise_slice_enabled = on ? 1 : 0;
  psx_exec_set_fast_off(kFastOffPreciseSlice, on);
}

void psx_exec_precise_slice_init() {
  psx_exec_set_precise_slice(
      platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_PRECISE_SLICE")));
}

// Returns 0 with nothing changed when no slice is needed, or 1 after interpreting, with the pc to
// continue from in the context.
int32_t psx_exec_precise_slice(GuestContext* ctx, uint32_t block_pc, uint32_t count, int32_t force) {
  if (!psx_exec_precise_slice_enabled || psx_exec_slice_in_progress || psx_irq_in_exception()) return 0;
  const bool deliverable = interrupt_deliverable(ctx);
  if (!deliverable && !force && !always_slice()) {
    // Summed in 64 bits so that it cannot wrap. With a count of 20 and a margin of 100, an event
    // due in 121 cycles declines the slice and one due in 120 starts it.
    const uint64_t reach = uint64_t(count) + margin();
    if (psx_irq_next_event_cycles() > (reach > 0xFFFFFFFF ? 0xFFFFFFFFu : reach)) return 0;
  }
  st.slice_entry_deliverable = deliverable;
  ++st.slice_fired;
  // Translated code batches its cycles until the block ends; the slice
  // charges each instruction's as it goes, so events fall due where they do.
  EventScheduler& sched = psx_scheduler;
  // Settles the batched cycles before the depth is set to zero; the end of the slice likewise
  // flushes before restoring the depth.
  psx_sched_flush();
  const int32_t saved_unit_depth = sched.unit_depth;
  sched.unit_depth = 0;
  ctx->pc = block_pc;
  const int32_t saved_active = psx_exec.interp_active;
  const int32_t saved_phase = relaxed_get(psx_exec.phase);
  psx_exec_slice_in_progress = 1;
  psx_exec.interp_active = 1;
  relaxed_set(psx_exec.phase, kPhaseDispatch);
  st.slice_block = block_pc;
  st.slice_first_pc = block_pc;
  st.slice_first_insn = psx_interp_fetch_word(block_pc);
  note_exit(block_pc);

  uint32_t a = block_pc;
  bool taken = false;
  uint32_t reason = kSliceCapReached;
  uint32_t iter = 0;
  for (; iter < kSliceIterations; ++iter) {
    // In effect the test at the block's entry: later rounds arrive here only after the test behind
    // the step has found nothing or the interrupt has been taken.
    if (!taken && interrupt_deliverable(ctx)) {
      a = take_interrupt(ctx, a, true);
      taken = true;
      if (!plain_text(a)) {
        reason = kSliceDispatchable;
        break;
      }
    }
    psx_interp_stop.stopped = 0;
    uint32_t next = a + 4;
    const int32_t result = psx_interp_step(ctx, a, psx_interp_fetch_word(a), &next);
    ++psx_exec_stats.dirty_ram_insns;
    // The interpreter refused the instruction, so the pc comes from the context and not from next.
    if (psx_interp_stop.stopped) {
      psx_interp_stop.stopped = 0;
      a = ctx->pc;
      reason = kSliceRefused;
      break;
    }
    const bool sequential = result == 0;
    a = sequential ? next : ctx->pc;
    // Tested after each instruction until one interrupt has been taken; a slice takes no more than
    // one.
    if (!taken && interrupt_deliverable(ctx)) {
      a = take_interrupt(ctx, a, false);
      taken = true;
    }
    ctx->pc = a;
    if (psx_exec.shadow_escape) {
      reason = kSliceShadowEscape;
      break;
    }
    // Straight-line code before the interrupt is not offered to the dispatcher. After a jump, or
    // on each step once the interrupt is taken, the slice ends as soon as the pc is no longer
    // plain text.
    if (!taken && sequential) continue;
    if (!plain_text(a)) {
      reason = kSliceDispatchable;
      break;
    }
  }
  ctx->pc = a;
  note_exit(a);
  st.reason = reason;
  // Full rounds completed before the exit, so leaving during the first round gives 0.
  st.iter = iter;
  st.want = reason == kSliceDispatchable;
  st.dispatchable = !plain_text(a);
  psx_sched_flush();
  sched.unit_depth = saved_unit_depth;
  psx_exec_slice_in_progress = 0;
  psx_exec.interp_active = saved_active;
  relaxed_set(psx_exec.phase, saved_phase);
  return 1;
}
