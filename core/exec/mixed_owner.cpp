// Hand-off guard between interpreted and static code: a static target runs as
// a nested host call only while the host stack has room; otherwise an escape
// unwinds every nested dispatch level and the target runs from the top.
#include "core/exec/exec.h"
#include "core/exec/game_call.h"
#include "core/exec/host_stack.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/recompiled.h"
#include "core/relaxed.h"
#include "platform/platform.h"

int32_t mixed_depth_now = 0;

namespace {

bool stack_guard_on() {
  static constinit VarnlodeV4::EnvSwitch owner{"PSX_MIXED_OWNER", EnvSwitchStyle::default_on};
  return owner.enabled();
}

uint64_t stack_budget_bytes() {
  static constinit VarnlodeV4::EnvNumber kb{"PSX_MIXED_STACK_KB", 700, 64, 1ll << 30};
  return uint64_t(kb.value()) * 1024;
}

}  // namespace

int32_t psx_interp_mixed_owner_ok(GuestContext* ctx, uint32_t target) {
  if (target == 0x8001A954) psx_exec_watch_note(&psx_exec_watch[kWatchReentry8001A954]);
  GameCall call;
  if (!recompiled_hooks.rec_game_find_call(target, &call)) return 0;
  if (stack_guard_on() && host_stack_in_use() > stack_budget_bytes()) {
    ctx->pc = target;
    psx_exec_set_shadow_escape(1);
    return 1;
  }
  ++mixed_depth_now;
  int32_t saved_phase = relaxed_get(psx_exec.phase);
  relaxed_set(psx_exec.phase, kPhaseStatic);
  // Only bookkeeping runs between the range check and the call.
  psx_lockstep_func_around(ctx, target, [&] {
    psx_game_call_run(ctx, call);
    return 1;
  });
  relaxed_set(psx_exec.phase, saved_phase);
  --mixed_depth_now;
  return 1;
}
