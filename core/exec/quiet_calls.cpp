// Quiet calls of translated code: the dispatch loop's plain road made from
// the caller's frame.
#include "core/exec/quiet_calls.h"

#include "core/timing/scheduler.h"

uint32_t psx_exec_quiet_off = kQuietOffEntryWork;

int32_t psx_exec_quiet_call(GuestContext* ctx, uint32_t target, uint32_t ret) {
  QuietCallWords& q = psx_exec_quiet;
  if (q.depth >= kQuietCallDepthMax) [[unlikely]] {
    ++psx_exec_quiet_counts.too_deep;
    return kRecQuietOff;
  }
  const KeptCall* callee = psx_exec_quiet_enter(ctx, target);
  if (!callee) return kRecQuietOff;
  // The caller's leave after a quiet block end; the loop would find the
  // modes and depths the caller's entry set as they are now.
  --psx_scheduler.unit_depth;
  ++psx_exec_quiet_counts.calls;
  ++q.depth;
  callee->host_function(ctx);
  --q.depth;
  if (ctx->pc != ret || !psx_exec_quiet_enter(ctx, ret)) return kRecQuietLeft;
  // The caller's entry at its resume label, whose switch clears the pc.
  ctx->pc = 0;
  ++psx_scheduler.unit_depth;
  ++psx_exec_quiet_counts.returns;
  return kRecQuietBack;
}
