// Pieces the interpreter's files share.
#pragma once

#include <cstdint>

#include "core/exec/interp.h"

// The branch whose delay slot is being executed.
struct DelaySlot {
  uint32_t branch_pc;    // EPC of an exception the slot raises
  uint32_t continue_pc;  // where execution goes after the slot
};

// A call made by JAL or JALR with rd = 31, after its delay slot ran.
// Returns the step's result; *next_pc is the link when it is 0.
int32_t interp_call(GuestContext* ctx, uint32_t pc, uint32_t target, bool jal, uint32_t* next_pc);
// A JALR whose link register is not ra: a plain transfer, noted by the watch.
int32_t interp_jalr_plain(GuestContext* ctx, uint32_t pc, uint32_t target);

inline void interp_refuse(uint32_t pc, uint32_t word, const char* reason) {
  psx_interp_stop.stopped = 1;
  ++psx_exec_stats.dirty_ram_aborts;
  psx_interp_stop.pc = pc;
  psx_interp_stop.word = word;
  psx_interp_stop.reason = reason;
}
