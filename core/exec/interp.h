// The MIPS R3000A interpreter: one guest instruction per step, for code that
// has no usable static translation.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/mem/mem.h"
#include "core/run/guest_context.h"

// Executes the instruction `word` at `pc`. *next_pc is set to pc + 4 first.
// 0: continue at *next_pc. 1: the context pc holds where execution continues
// (a transfer with its delay slot, an exception entry, a redirecting system
// call), or the instruction was refused (stop report set, context pc kept).
int32_t psx_interp_step(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc);

// The instruction word at a guest address, read without any bus side effect:
// main RAM through the RAM mask, the BIOS ROM and the scratchpad; 0 elsewhere.
uint32_t psx_interp_fetch_word_outside_ram(uint32_t address);
// The word at a physical address below kRamStoreBytes, through the RAM mask.
inline uint32_t psx_interp_fetch_ram_word(uint32_t phys) {
  return psx_load32(psx_memory_map.ram + (phys & psx_memory_map.ram_mask));
}
inline uint32_t psx_interp_fetch_word(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFC;
  if (phys < kRamStoreBytes) [[likely]] return psx_interp_fetch_ram_word(phys);
  return psx_interp_fetch_word_outside_ram(address);
}

// Words the step does no pre-instruction work for: entry (pc & 0xFFC) / 4
// holds pc once the word at pc is captured (or lies outside RAM) and the
// instruction cache's entry for it held pc (or the cache model is off).
// Whatever clears capture bits or rewrites cache entries forgets them: all of
// them, or the four of cache line (address >> 4) & 0xFF.
void psx_interp_forget_ready_words();
// Decodes every kept word again, for operations with or without precision
// hooks after tracking was switched.
void psx_interp_redecode_words();
// Whether widescreen site lists are loaded: the operations that may sit at a
// site ask the site engine (decoding every kept word again on a change);
// with automatic backdrop sites, ADDI..LUI, ADDU and OR ask too.
void psx_interp_set_ws_sites(int loaded, int backdrop_columns);
void psx_interp_forget_ready_line(uint32_t line);

// 1 when the word decodes to an instruction worth running as a call target.
int32_t psx_interp_plausible_insn(uint32_t word);

// Timed halfword and word reads of the interpreter's loads; `reg_mask` holds
// bit r for each register the load reads.
uint32_t psx_interp_load16(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_interp_load32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);

// Refusal reasons of the stop report.
extern const char* const kInterpRefusedPrimary;   // "primary opcode"
extern const char* const kInterpRefusedRegimm;    // "REGIMM rt"
extern const char* const kInterpRefusedCop0;      // "COP0 op"
extern const char* const kInterpRefusedCop2;      // "COP2 op"
extern const char* const kInterpRefusedDelaySlot; // "control-transfer in delay slot"

// ---- Call/return watch of JALR calls into the "callret_watch" window ----
// The deltas hold (value at return - value at call). rfe_seen, irq_service and
// static_hits_delta stay 0 until the interrupt service point and the game
// module publish those words.

struct CallRetWatchEntry {
  uint64_t call_cycle;
  uint32_t frame;
  uint32_t target;
  uint32_t caller_pc;
  uint32_t sp;
  uint32_t ra;
  uint32_t s0;
  uint32_t s3;
  uint32_t reserved;
  uint32_t status;
  uint32_t next_pc;
  uint32_t ret_ra;
  uint32_t ret_sp;
  uint32_t ret_s0;
  uint32_t ret_s3;
  uint32_t ret_v0;
  uint32_t shadow_escape;
  uint32_t rfe_seen;
  uint32_t irq_service;
  uint32_t in_exception;
  uint64_t static_hits_delta;
  uint64_t blocks_delta;
  uint64_t deliveries_delta;
  uint32_t last_function;
};
constexpr uint32_t kCallRetWatchEntries = 64;
// The ring and the number of calls recorded; entry i is seq % 64.
const CallRetWatchEntry* psx_interp_callret_ring(uint64_t* seq);

// Nested calls whose callee left sp or ra unbalanced, turned into escapes.
uint64_t psx_interp_escape_requests();
