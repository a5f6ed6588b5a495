// Pieces the interpreter's files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/exec/interp.h"
#include "core/exec/slices.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/timing/timing.h"

constexpr uint32_t kCauseBranchDelay = 0x80000000;
constexpr uint32_t kExcAddressLoad = 4;
constexpr uint32_t kExcAddressStore = 5;

// The branch whose delay slot is being executed.
struct DelaySlot {
  uint32_t branch_pc;    // EPC of an exception the slot raises
  uint32_t continue_pc;  // where execution goes after the slot
};

// Whether a call from pc is a transfer the interpreter follows, with no
// nested call: during a replay or a precise slice, and inside the guest span.
inline bool interp_call_followed(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFF;
  const bool outside_span = phys < psx_exec.span_lo || phys >= psx_exec.span_hi;
  return (psx_recorder_replaying | psx_exec_slice_in_progress) || !outside_span;
}

// A call made by JAL or JALR with rd = 31, after its delay slot ran.
// Returns the step's result; *next_pc is the link when it is 0.
int32_t interp_call(GuestContext* ctx, uint32_t pc, uint32_t target, bool jal, uint32_t* next_pc);
// A JALR whose link register is not ra: a plain transfer, noted by the watch.
int32_t interp_jalr_plain(GuestContext* ctx, uint32_t pc, uint32_t target);

// The scoreboard step of an instruction that is not an integer load: consume
// the window, close the windows of the registers the instruction reads or
// writes, retire the previous load. Each operation names its registers: rs,
// rt, rd or r31 as its encoding uses them. r0 has no window to close; it is
// sent to the sink index 32, so the closing stores need no branches.
inline uint32_t window_of(uint32_t reg) { return reg != 0 ? reg : kLoadNoTarget; }

// The closing stores and the retirement of the previous load.
template <class... Registers>
[[gnu::always_inline]] inline void scoreboard_close_and_retire(GuestContext* ctx, Registers... registers) {
  // Each field is read where it is used, so that few values are live at
  // once: the window indices are at most 32 and alias none of the others.
  uint8_t* const windows = ctx->load_delay;
  ((windows[registers] = 0), ...);
  const size_t p = ctx->load_pending_target;
  windows[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  // Most steps follow one that issued no load: the cursor stays.
  if (p == kLoadNoTarget) [[likely]] return;
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// The window bookkeeping of the step; true when the consumed window was
// empty and the instruction's cycle is to be charged. The charge only
// advances guest time, so it may follow the bookkeeping. Each outcome has
// its own copy of the rest, so that the caller's charge test is the one
// made here.
template <class... Registers>
[[gnu::always_inline]] inline bool scoreboard_windows(GuestContext* ctx, Registers... registers) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  const uint8_t left = window;
  if (left > 0) {
    window = uint8_t(left - 1);
    scoreboard_close_and_retire(ctx, registers...);
    return false;
  }
  scoreboard_close_and_retire(ctx, registers...);
  return true;
}

template <class... Registers>
inline void scoreboard(GuestContext* ctx, Registers... registers) {
  if (scoreboard_windows(ctx, registers...)) psx_sched_charge_one();
}

// Exceptions the interpreter raises itself (interp_exceptions.cpp). Each
// returns the step's result; the context pc is where execution goes.
void interp_enter_exception(GuestContext* ctx, uint32_t pc, uint32_t code, const DelaySlot* slot);
int32_t interp_address_error(GuestContext* ctx, uint32_t pc, uint32_t address, uint32_t code, const DelaySlot* slot);
int32_t interp_software_interrupt(GuestContext* ctx, uint32_t pc, const DelaySlot* slot);
int32_t interp_syscall(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot);
int32_t interp_break(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot);

// Multiply/divide and the coprocessors (interp_coprocessors.cpp), after the
// step's scoreboard work where the operation has one.
int32_t interp_muldiv(GuestContext* ctx, uint32_t function, uint32_t rs, uint32_t rt);
int32_t interp_cop0(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot);
int32_t interp_cop2(GuestContext* ctx, uint32_t pc, uint32_t word);
int32_t interp_gte_memory(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t address);

inline void interp_refuse(uint32_t pc, uint32_t word, const char* reason) {
  psx_interp_stop.stopped = 1;
  ++psx_exec_stats.dirty_ram_aborts;
  psx_interp_stop.pc = pc;
  psx_interp_stop.word = word;
  psx_interp_stop.reason = reason;
}
