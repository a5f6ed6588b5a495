// The dispatcher's common road, inline for the BIOS module's dispatch loop,
// which takes it on nearly every transfer: a valid game-function entry that
// the kept calls hold, with nothing else to see to. psx_exec_dispatch takes
// the same road first and everything else besides.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/exec/exec.h"
#include "core/exec/game_call.h"
#include "core/relaxed.h"

// Valid game-function entries with their kept verdicts, by exact pc: a plain
// entry's lookup is a compare or three here. Only pcs that take the plain
// road are kept, so the watched ones and the exception-return sentinel never
// hit; nor does the VSync query's routine, whose registration forgets them.
// A verdict from page bits holds for its generation; one found by comparing
// bytes of one page also needs that page's write word unchanged, and one
// compared over two pages is not kept.
struct KeptCall {
  uint32_t pc;
  uint32_t resume_pc;
  uint32_t generation;  // 0: none kept
  uint32_t writes;      // *watch when kept
  const uint32_t* watch;
  GameHostFn host_function;
};
static_assert(sizeof(KeptCall) == 32);
constexpr uint32_t kKeptCallSlots = 4096;
extern KeptCall psx_exec_kept_calls[kKeptCallSlots];

// The deepest dispatch depth that may take the plain road: the recursion
// limit once a dispatch read it (0 until then, which sends every nested
// entry the long way), or -1 while an armed entry trigger, a guest span or
// the function lockstep window keeps every entry off it. One word for the
// one test.
extern int32_t psx_exec_plain_depth_limit;

// The interpreted-instruction count beyond which a dispatch's end has to
// look at the gap since the last check (psx_exec_pump_look keeps it).
extern uint64_t psx_exec_pump_look_beyond;
// The gap's record, and a check when it is long enough.
void psx_exec_pump_look(GuestContext* ctx);
// After a dispatch.
[[gnu::always_inline]] inline void psx_exec_pump_if_overdue(GuestContext* ctx) {
  if (psx_exec_stats.dirty_ram_insns > psx_exec_pump_look_beyond) [[unlikely]] psx_exec_pump_look(ctx);
}
// A dispatch that left the context pc 0: counted, the first one recorded.
void psx_exec_note_zero_pc(GuestContext* ctx, uint32_t pc);

// By byte offset: the word index masked and scaled in one shift, which every
// use of the slot shares.
[[gnu::always_inline]] inline KeptCall& psx_exec_kept_call_slot(uint32_t pc) {
  const uint32_t offset = (pc & ((kKeptCallSlots - 1) << 2)) * (sizeof(KeptCall) / 4);
  return *reinterpret_cast<KeptCall*>(reinterpret_cast<char*>(psx_exec_kept_calls) + offset);
}

[[gnu::always_inline]] inline bool psx_exec_kept_call_holds(const KeptCall& kept, uint32_t pc) {
  return kept.pc == pc && kept.generation == psx_mem_code_verdict_generation() && *kept.watch == kept.writes;
}

[[gnu::always_inline]] inline bool psx_exec_plain_road_closed() {
  return psx_exec.dispatch_depth > psx_exec_plain_depth_limit;
}

// The interpreter-active flag and the site kind as one word.
constexpr size_t kExecActiveAndKind = offsetof(ExecModeWords, interp_active);
static_assert(offsetof(ExecModeWords, site_kind) == kExecActiveAndKind + 4);
[[gnu::always_inline]] inline uint64_t psx_exec_active_and_kind() {
  uint64_t both;
  std::memcpy(&both, reinterpret_cast<const char*>(&psx_exec) + kExecActiveAndKind, sizeof both);
  return both;
}
[[gnu::always_inline]] inline void psx_exec_set_active_and_kind(uint64_t both) {
  std::memcpy(reinterpret_cast<char*>(&psx_exec) + kExecActiveAndKind, &both, sizeof both);
}

// No dispatch, slice or check in progress.
[[gnu::always_inline]] inline bool psx_exec_modes_at_rest() { return psx_exec_active_and_kind() == 0; }

// The pc a call enters at; a kept call's is the dispatched pc, which its
// holding was tested with.
inline uint32_t psx_exec_entry_pc(uint32_t, const GameCall& call) { return call.pc; }
inline uint32_t psx_exec_entry_pc(uint32_t pc, const KeptCall&) { return pc; }

// The common dispatch: a valid game-function entry with nothing else to see
// to (no tripped recursion limit, armed entry trigger, watched pc, span or
// function lockstep). It does what the general road does for it, in order.
// With kModesAtRest the caller saw no dispatch or slice in progress and no
// check's site kind, so those words go back to 0 unsaved. The function's
// quiet calls are open as `quiet_open` says, up to the loop's `quiet_stop`;
// a zero pc is recorded for the last pc they entered.
template <bool kMayBeVsyncQuery, bool kModesAtRest, class Call>
[[gnu::always_inline]] inline void psx_exec_run_plain_entry(GuestContext* ctx, uint32_t pc, const Call& call,
                                                            uint32_t quiet_open = 0, uint32_t quiet_stop = 0) {
  ExecModeWords& x = psx_exec;
  const uint64_t saved_active_and_kind = kModesAtRest ? 0 : psx_exec_active_and_kind();
  const int32_t saved_phase = relaxed_get(x.phase);
  const QuietCallWords saved_quiet = psx_exec_quiet;
  psx_exec_quiet = {quiet_open, quiet_stop, pc, saved_quiet.depth};
  x.interp_active = 1;
  ++mixed_depth_now;
  relaxed_set(x.phase, kPhaseStatic);
  psx_game_call_run_at<kMayBeVsyncQuery>(ctx, psx_exec_entry_pc(pc, call), call);
  --mixed_depth_now;
  const uint32_t entered = psx_exec_quiet.entered;
  psx_exec_quiet = saved_quiet;
  if (ctx->pc == 0) [[unlikely]] psx_exec_note_zero_pc(ctx, entered);
  psx_exec_pump_if_overdue(ctx);
  psx_exec_set_active_and_kind(saved_active_and_kind);
  relaxed_set(x.phase, saved_phase);
}

// The common road when it is open for pc: true when the entry ran (as
// psx_exec_dispatch answers 1), false with nothing done otherwise. The BIOS
// module's dispatch loop opens the function's quiet calls up to its stop.
[[gnu::always_inline]] inline bool psx_exec_dispatch_kept(GuestContext* ctx, uint32_t pc, uint32_t quiet_open = 0,
                                                          uint32_t quiet_stop = 0) {
  const KeptCall& kept = psx_exec_kept_call_slot(pc);
  if (!psx_exec_kept_call_holds(kept, pc) || psx_exec_plain_road_closed() || !psx_exec_modes_at_rest()) [[unlikely]] {
    return false;
  }
  psx_exec_run_plain_entry<false, true>(ctx, pc, kept, quiet_open, quiet_stop);
  return true;
}
