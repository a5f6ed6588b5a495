// The test of a quiet call (exec.h) and the loop's road that it stands for.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/exec/fntrace_hook.h"
#include "core/exec/kept_calls.h"
#include "core/hooks/mods.h"
#include "core/relaxed.h"
#include "core/run/bios_dispatch_words.h"
#include "core/run/bios_hle_pass.h"
#include "core/run/run.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"

// Whether the loop, given pc as the next transfer from a function it
// entered on its plain road, would do no more than the entry ring's record
// and the plain road's entry of pc's kept call: the entry hook has nothing
// else to do, no mod, BIOS-call hook or escape sees it, no handler is
// running, no stop, no pump is due, the kept call holds and the road is
// open. The caller's modes are those the plain road set.
[[gnu::always_inline]] inline bool psx_exec_quiet_transfer(const GuestContext* ctx, uint32_t pc) {
  const QuietCallWords& q = psx_exec_quiet;
  if (((q.open ^ 1) | uint32_t(pc == q.stop_pc)) != 0) return false;
  if ((uint32_t(mod_function_entry_registered) | uint32_t(mod_hooks_active) | uint32_t(psx_exec.shadow_escape) |
       uint32_t(relaxed_get(psx_irq_words.in_exception))) != 0) {
    return false;
  }
  const RecBiosCallHook hook = rec_bios_call_hook;
  if (hook != nullptr && (hook != psx_bios_call_hook || psx_bios_boot_skip_left)) return false;
  if (!psx_fntrace_quiet_entry(pc, ctx->gpr[29]) || psx_exec_active_and_kind() != 1 ||
      psx_exec_stats.dirty_ram_insns > psx_exec_pump_look_beyond) {
    return false;
  }
  return psx_exec_kept_call_holds(psx_exec_kept_call_slot(pc), pc) && !psx_exec_plain_road_closed();
}

// The loop's road for such a transfer when the entry's interrupt check is
// plain too: the entry ring's record, the check, and the kept call's resume
// pc in the context. The kept call then, or false with nothing done.
[[gnu::always_inline]] inline const KeptCall* psx_exec_quiet_enter(GuestContext* ctx, uint32_t pc) {
  if (!psx_exec_quiet_transfer(ctx, pc) || !psx_irq_moved_check_plain(ctx, pc)) return nullptr;
  psx_fntrace_append_entry(pc, ctx->gpr[31], ctx->gpr[29]);
  const KeptCall& kept = psx_exec_kept_call_slot(pc);
  ctx->pc = kept.resume_pc;
  psx_exec_quiet.entered = pc;
  return &kept;
}
