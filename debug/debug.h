// Debug command server: what other subsystems may use.
#pragma once

#include <cstdint>

void dbg_server_poll();
void dbg_server_idle();

// Observers of every I/O register read and write.
void dbg_mmio_read_trace(uint32_t address, uint32_t value, uint8_t width);
void dbg_mmio_write_trace(uint32_t address, uint32_t value, uint8_t width);

// RAM-read trace of the frame recorder: armed by the server's start.
extern uint32_t dbg_ram_read_trace_armed;
void dbg_ram_read_note(uint32_t address, uint32_t value);

void dbg_restore_trace_record(uint32_t kind, uint32_t pc, uint32_t code);
