// What running one translated game-function entry takes, as the game
// module's lookup hands it over (core/hooks/recompiled.h), and its run.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/mem/code_verdicts.h"
#include "core/run/guest_context.h"
#include "core/timing/irq_service.h"
#include "core/timing/vsync_query.h"

using GameHostFn = void (*)(GuestContext* ctx);

struct GameCall {
  uint32_t pc;         // the entry's guest pc
  uint32_t resume_pc;  // 0 for a function entry, else pc (a resume label)
  // The entry's verdict as the lookup kept it; generation 0 when it holds
  // for this lookup only.
  KeptCodeVerdict verdict;
  GameHostFn host_function;
};
static_assert(sizeof(GameCall) == 32);

// Enters the translated function at pc (the call's own), unless the VSync
// query's replacement runs in its place; callers that know the entry is not
// the query's routine say so and skip asking. A call is a GameCall or a
// record of its own holding the same pc, resume_pc and host_function.
template <bool kMayBeVsyncQuery = true, class Call>
[[gnu::always_inline]] inline void psx_game_call_enter(GuestContext* ctx, uint32_t pc, const Call& call) {
  const GameHostFn host_function = call.host_function;
  // The host function picks its label from the pc and clears it.
  ctx->pc = call.resume_pc;
  if (kMayBeVsyncQuery && psx_vsync_query_try(ctx, pc)) return;
  host_function(ctx);
}

// The entry's interrupt check the whole way, then the function: out of
// line, so that the common road keeps no more words across its call. The
// check may run guest code, which may reuse the call's storage: the call
// comes as a copy.
template <bool kMayBeVsyncQuery, class Call>
[[gnu::noinline]] void psx_game_call_run_checked(GuestContext* ctx, const Call held) {
  psx_irq_service_if_moved(ctx, held.pc);
  psx_game_call_enter<kMayBeVsyncQuery>(ctx, held.pc, held);
}

// The entry's interrupt check when it moved, then the function, for a
// caller that knows pc to be the call's.
template <bool kMayBeVsyncQuery = true, class Call>
[[gnu::always_inline]] inline void psx_game_call_run_at(GuestContext* ctx, uint32_t pc, const Call& call) {
  if (psx_irq_moved_check_plain(ctx, pc)) [[likely]] return psx_game_call_enter<kMayBeVsyncQuery>(ctx, pc, call);
  psx_game_call_run_checked<kMayBeVsyncQuery>(ctx, call);
}

// The same for everyone but the plain road: the function's quiet calls
// stay closed.
template <bool kMayBeVsyncQuery = true, class Call>
[[gnu::always_inline]] inline void psx_game_call_run(GuestContext* ctx, const Call& call) {
  const QuietCallWords saved_quiet = psx_exec_quiet_close();
  psx_game_call_run_at<kMayBeVsyncQuery>(ctx, call.pc, call);
  psx_exec_quiet = saved_quiet;
}
