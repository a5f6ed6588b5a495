// Neutral debug server until the real one lands: never started, nothing armed.
#include "debug/debug.h"

uint32_t dbg_ram_read_trace_armed = 0;

void dbg_mmio_read_trace(uint32_t, uint32_t, uint8_t) {}
void dbg_mmio_write_trace(uint32_t, uint32_t, uint8_t) {}
