// What running one translated game-function entry takes, as the game
// module's lookup hands it over (core/hooks/recompiled.h), and its run.
#pragma once

#include <cstdint>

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

// Enters the translated function, unless the VSync query's replacement runs
// in its place; callers that know the entry is not the query's routine say
// so and skip asking.
template <bool kMayBeVsyncQuery = true>
[[gnu::always_inline]] inline void psx_game_call_enter(GuestContext* ctx, const GameCall& call) {
  const uint32_t pc = call.pc;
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
template <bool kMayBeVsyncQuery>
[[gnu::noinline]] void psx_game_call_run_checked(GuestContext* ctx, const GameCall held) {
  psx_irq_service_if_moved(ctx, held.pc);
  psx_game_call_enter<kMayBeVsyncQuery>(ctx, held);
}

// The entry's interrupt check when it moved, then the function.
template <bool kMayBeVsyncQuery = true>
[[gnu::always_inline]] inline void psx_game_call_run(GuestContext* ctx, const GameCall& call) {
  if (psx_irq_moved_check_plain(ctx, call.pc)) [[likely]] return psx_game_call_enter<kMayBeVsyncQuery>(ctx, call);
  psx_game_call_run_checked<kMayBeVsyncQuery>(ctx, call);
}
