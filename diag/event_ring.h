// Runtime event ring: interrupts, interrupt-controller changes, DMA and the
// event scheduler's enqueues and dequeues, each stamped with the execution
// mode. Always recording.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hooks/diagnostics.h"

struct EventRingRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t pc;    // last memory store
  uint32_t func;  // translated function last entered
  uint32_t ovl;   // native overlay function running, 0 when none
  uint32_t istat;
  uint32_t imask;
  uint32_t detail;
  uint16_t kind;
  uint8_t mode;
  uint8_t aux;
};

constexpr uint32_t kEventRingCapacity = 0x10000;

enum EventRingMode : uint8_t {
  kModeStatic = 1,
  kModeNativeOverlay = 2,
  kModeInterp = 3,
};

void diag_event_ring_push(uint16_t kind, uint8_t aux, uint32_t detail);
void diag_event_ring_mark(uint16_t kind, uint8_t aux);
void diag_event_ring_clear();
uint64_t diag_event_ring_total();
const char* diag_event_ring_kind_name(uint16_t kind);
const char* diag_event_ring_mode_name(uint8_t mode);
// The whole ring as a JSON array, default path "event_ring.json"; -1 when the
// file cannot be written, else the number of records.
int32_t diag_event_ring_dump_file(const char* path);
// {"total":..,"events":[..]} with the newest n records (n <= 0: 256); the
// length written.
int32_t diag_event_ring_tail_json(char* buffer, std::size_t size, int32_t n);
