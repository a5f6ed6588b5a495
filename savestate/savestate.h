// Save states and diagnostics: what other subsystems may use.
#pragma once

#include <cstdint>

struct GuestContext;

// Never returns: records the text and ends the process with exit code 1.
[[noreturn]] void diag_fatal_halt(const char* text);

// Safe points, called by the interrupt service point in this order.
void savestate_service(GuestContext* ctx, uint32_t pc);
void savestate_selfcheck_poll(GuestContext* ctx, uint32_t pc);
bool savestate_selfcheck_enabled();

// Runtime event ring kinds used by the guest machine core.
enum DiagEventKind : uint16_t {
  kEventIrqDeliver = 1,
  kEventIrqGate = 2,
  kEventIstatRaise = 3,
  kEventIstatChange = 4,
  kEventEnq = 9,
  kEventDeq = 10,
};

void diag_devtrace_record(int32_t line, int32_t value);
void diag_event_ring_push(uint16_t kind, uint8_t aux, uint32_t detail);
void diag_event_ring_mark(uint16_t kind, uint8_t aux);
void diag_parity_note_write(uint32_t address, uint32_t length, uint32_t pc);
void diag_card_write_probe(uint32_t address, uint32_t value, uint8_t width);

// GPU timeline of the diagnostics.
void diag_gpu_timeline_push(uint8_t kind, int32_t a, int32_t b);
