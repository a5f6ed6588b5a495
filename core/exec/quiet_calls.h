// The test of a quiet call (exec.h) and the loop's road that it stands for.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/exec/fntrace_hook.h"
#include "core/exec/kept_calls.h"
#include "core/exec/quiet_handoff.h"
#include "core/timing/irq_service.h"

// Whether the loop, given pc as the next transfer from a function it
// entered on its plain road, would do no more than the entry ring's record
// and the plain road's entry of pc's kept call: the quiet calls are open and
// pc is not the stop, nothing in their word (no mod, BIOS-call hook, escape,
// handler or entry-hook work) keeps them off, the entry hook has nothing else
// to do, no pump is due, the kept call holds and the road is open. The
// caller's modes are those the plain road set.
[[gnu::always_inline]] inline bool psx_exec_quiet_transfer(const GuestContext* ctx, uint32_t pc) {
  const QuietCallWords& q = psx_exec_quiet;
  const uint32_t off = (q.open ^ 1) | uint32_t(pc == q.stop_pc) | psx_exec_quiet_off;
  if (!psx_fntrace_quiet_entry_with(pc, ctx->gpr[29], off) || psx_exec_active_and_kind() != 1 ||
      psx_exec_stats.dirty_ram_insns > psx_exec_pump_look_beyond) {
    return false;
  }
  return psx_exec_kept_call_holds(psx_exec_kept_call_slot(pc), pc) && !psx_exec_plain_road_closed();
}

// The loop's road for such a transfer when the entry's interrupt check is
// plain too: the entry ring's record, the check, and the kept call's resume
// pc in the context. The kept call then, or false with nothing done. A plain
// check leaves nothing in the batch and no attached count, so the counter is
// the record's cycle.
[[gnu::always_inline]] inline const KeptCall* psx_exec_quiet_enter(GuestContext* ctx, uint32_t pc) {
  if (!psx_exec_quiet_transfer(ctx, pc) || !psx_irq_moved_check_plain(ctx, pc)) return nullptr;
  psx_fntrace_append_entry_at(psx_scheduler.cycle, pc, ctx->gpr[31], ctx->gpr[29]);
  const KeptCall& kept = psx_exec_kept_call_slot(pc);
  ctx->pc = kept.resume_pc;
  psx_exec_quiet.entered = pc;
  return &kept;
}
