// Neutral debug server until the real one lands: never started, nothing armed.
#include "debug/debug.h"

// Gives the debug hooks empty bodies and constant answers, so callers link and run with nothing
// recorded.
void dbg_server_poll() {}
void dbg_server_idle() {}
void dbg_mmio_read_trace(uint32_t, uint32_t, uint8_t) {}
void dbg_mmio_write_trace(uint32_t, uint32_t, uint8_t) {}
void dbg_ram_read_note(uint32_t, uint32_t) {}
void dbg_restore_trace_record(uint32_t, uint32_t, uint32_t) {}
void dbg_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// A total of 0 agrees with dbg_dispatch_tail_at, which answers 0 for whatever index it is given.
uint64_t dbg_dispatch_tail_total() { return 0; }
uint32_t dbg_dispatch_tail_at(uint16_t) { return 0; }
void dbg_thread_trace_record(uint32_t, GuestContext*, uint32_t, uint32_t, uint32_t) {}
void dbg_static_hit_note(uint32_t) {}
void dbg_bios_module_note(uint32_t) {}
