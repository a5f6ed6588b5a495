// Idle-loop skip: a guest loop that only waits for the next interrupt-relevant
// event (same check pc, same cycles per iteration, no memory write or I/O
// access, registers unchanged or one counting down) is charged up to that
// event in one step.
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"
#include "core/timing/irq_words.h"

struct IdleSkipState {
  int32_t enabled;  // -1 not yet decided, 0 off, 1 on
  uint32_t last_pc;
  uint8_t have_snapshot;
  uint32_t snapshot[31];  // registers 1..31
  uint32_t snapshot_hi;
  uint32_t snapshot_lo;
  uint64_t last_cycle;
  uint64_t last_writes;
  uint64_t last_io;
  uint32_t shape_length;  // 0 = none
  int32_t shape_reg;      // -2 no shape, -1 no register changes, 1..31 the countdown register
  int32_t shape_delta;
  uint32_t repeats;
  uint64_t skips;
  uint64_t cycles_skipped;
  uint32_t last_skip_pc;
  uint32_t last_quantum;
};
extern IdleSkipState psx_idle_skip;

constexpr uint32_t kIdleSkipLongestIteration = 0x8000;
constexpr uint64_t kIdleSkipLongestSkip = 1200000;

bool psx_idle_skip_enabled();
// The start-up decision: PSX_IDLE_SKIP when set, else the game's idle_skip.
void psx_idle_skip_configure(bool game_idle_skip);
void psx_idle_skip_set_enabled(int32_t enabled);
void psx_idle_skip_check(GuestContext* ctx, uint32_t pc);
// Learning starts over (after a state load).
void psx_idle_skip_reset_learning(uint64_t cycle);
