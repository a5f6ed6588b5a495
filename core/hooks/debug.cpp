// The answers of a debug server that never started.
#include "core/hooks/debug.h"

// Only dbg_mmio_read_trace starts null, so it has to be tested before a call, as
// debug_note_mmio_read does. The other members can be called at once, and the dispatch tail reads
// as empty: total 0, and 0 at any index.
DebugHooks debug_hooks = {
    .dbg_server_poll = [] {},
    .dbg_server_idle = [] {},
    .dbg_mmio_read_trace = nullptr,
    .dbg_mmio_write_trace = [](uint32_t, uint32_t, uint8_t) {},
    .dbg_ram_read_note = [](uint32_t, uint32_t) {},
    .dbg_restore_trace_record = [](uint32_t, uint32_t, uint32_t) {},
    .dbg_unknown_dispatch_record = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .dbg_dispatch_tail_total = []() -> uint64_t { return 0; },
    .dbg_dispatch_tail_at = [](uint16_t) -> uint32_t { return 0; },
    .dbg_thread_trace_record = [](uint32_t, GuestContext*, uint32_t, uint32_t, uint32_t) {},
    .dbg_static_hit_note = [](uint32_t) {},
    .dbg_bios_module_note = [](uint32_t) {},
};
