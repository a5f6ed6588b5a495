// Debug command server: what other subsystems may use. What the machine
// reports to it is core/hooks/debug.h.
#pragma once

#include <cstdint>

// Observers of every I/O register read and write.
void dbg_mmio_read_trace(uint32_t address, uint32_t value, uint8_t width);
void dbg_mmio_write_trace(uint32_t address, uint32_t value, uint8_t width);

// RAM-read trace of the frame recorder: armed by the server's start.
extern uint32_t dbg_ram_read_trace_armed;
