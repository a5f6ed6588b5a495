// Neutral debug server until the real one lands: never started, nothing armed.
#include "debug/debug.h"

uint32_t dbg_ram_read_trace_armed = 0;
