// Debug command server: what other subsystems may use.
#pragma once

#include <cstdint>

#include "core/mem/access_watch.h"

void dbg_server_poll();
void dbg_server_idle();

// Observers of every I/O register read and write.
void dbg_mmio_read_trace(uint32_t address, uint32_t value, uint8_t width);
void dbg_mmio_write_trace(uint32_t address, uint32_t value, uint8_t width);

void dbg_ram_read_note(uint32_t address, uint32_t value);

void dbg_restore_trace_record(uint32_t kind, uint32_t pc, uint32_t code);

// Targets that no code served: ring of {pc, key, ra, a0, a1} and a count per key.
void dbg_unknown_dispatch_record(uint32_t pc, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
// The dispatch-tail ring: empty in this system.
uint64_t dbg_dispatch_tail_total();
uint32_t dbg_dispatch_tail_at(uint16_t index);
struct GuestContext;
void dbg_thread_trace_record(uint32_t kind, GuestContext* ctx, uint32_t tcb_a, uint32_t tcb_b, uint32_t value);

// BIOS table hits and BIOS module notes: empty in this system.
void dbg_static_hit_note(uint32_t key);
void dbg_bios_module_note(uint32_t key);
