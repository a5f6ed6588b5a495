// Scheduler parity trace: guest thread switches and function dispatches with
// the current guest thread control block (TCB) and a set of watched RAM
// words, kept while armed and until a dispatch reaches the trigger address.
#pragma once

#include <cstdint>

#include "core/hooks/diagnostics.h"

constexpr int kParityWatchCount = 6;

struct ParityTraceRecord {
  uint64_t sequence;
  uint32_t frame;
  uint32_t kind;
  uint64_t cycle;
  uint32_t tcb;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
  uint32_t tcb_word1;
  uint32_t tcb_word2;
  uint32_t target;
  uint32_t watch_value[kParityWatchCount];
  uint32_t watch_store_pc[kParityWatchCount];
  uint64_t watch_store_cycle[kParityWatchCount];
  uint32_t watch_store_frame[kParityWatchCount];
  uint32_t watch_store_tcb[kParityWatchCount];
};

constexpr uint32_t kParityRingCapacity = 0x20000;

enum ParityEventKind : uint32_t {
  kParityDispatch = 0,
  kParityChangeThread = 1,
  kParityRfe = 2,
  kParityYield = 3,
  kParitySave = 4,
  kParityRestore = 5,
  kParityTrigger = 6,
};

// Filter 0 takes every TCB; a null watch list clears all watches.
void diag_parity_configure(uint32_t tcb_filter, uint32_t trigger, uint32_t tcb_offset1, uint32_t tcb_offset2,
                           const uint32_t* watch, int32_t count);
void diag_parity_arm(int32_t flag);
int32_t diag_parity_armed();
int32_t diag_parity_frozen();
uint64_t diag_parity_total();
const char* diag_parity_event_name(uint32_t kind);
// Clears both rings, the frozen flag, the watches' last stores and the
// current-TCB latch.
void diag_parity_reset();

void diag_parity_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, DiagWordReader reader,
                        GuestContext* ctx);
void diag_parity_note_write(uint32_t address, uint32_t length, uint32_t store_pc);
uint32_t diag_parity_copy_events(ParityTraceRecord* out, uint32_t n);

// The watched-write ring: it has no caller in this system and stays empty.
void diag_parity_record_write(const ParityTraceRecord& record);
uint64_t diag_parity_write_total();
uint32_t diag_parity_copy_writes(ParityTraceRecord* out, uint32_t n);
