// Debug command server: what other subsystems may use. What the machine
// reports to it is core/hooks/debug.h.
#pragma once

#include <cstdint>

// RAM-read trace of the frame recorder: armed by the server's start.
extern uint32_t dbg_ram_read_trace_armed;
