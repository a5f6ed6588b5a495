// Bounded runs (a stretch of guest code interpreted from a start to a stop
// pc) and precise interrupt slices (a translated block interpreted so that an
// interrupt is taken at its exact instruction).
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"

enum BoundedRunReason : uint32_t {
  kRunReachedStop = 0,
  kRunPcZero = 1,
  kRunLeftSpan = 2,
  kRunShadowEscape = 3,
  kRunBudget = 4,
  kRunDispatchRefused = 5,
  kRunRefusedAtStart = 6,
  kRunCallReturnedElsewhere = 7,
};

struct BoundedRunResult {
  uint32_t reason;
  uint32_t last_pc;
  uint32_t start_pc;
  uint32_t stop_pc;
  uint32_t ra;
  uint32_t callout_pc;
  uint64_t instructions;
};

int32_t psx_exec_run_between(GuestContext* ctx, uint32_t start_pc, uint32_t stop_pc, uint64_t budget);
void psx_exec_run_between_stats(BoundedRunResult* out);

enum SliceOutcome : uint32_t {
  kSliceDispatchable = 1,
  kSliceRefused = 2,
  kSliceShadowEscape = 3,
  kSliceCapReached = 4,
};

struct PreciseSliceStats {
  uint64_t slice_fired;
  uint64_t slice_irq_taken;
  uint32_t slice_block;
  uint32_t slice_first_pc;
  uint32_t slice_first_insn;
  uint32_t slice_committed;
  uint32_t slice_istat;
  uint32_t slice_imask;
  uint32_t slice_sr;
  uint32_t slice_entry_deliverable;
  // The last slice's outcome.
  uint32_t exit_pc;
  uint32_t reason;
  uint32_t iter;
  uint32_t dispatchable;
  uint32_t dirty;
  uint32_t in_text;
  uint32_t want;
};
extern PreciseSliceStats psx_slice_stats;

// 1 while a precise slice runs; slices do not nest.
extern int32_t psx_exec_slice_in_progress;

constexpr uint32_t kSliceIterations = 200000;

void psx_exec_precise_slice_init();
// PSX_PRECISE_MARGIN's rule for one value: unset, empty or not positive is 0.
uint32_t psx_exec_precise_margin_parse(const char* value);
