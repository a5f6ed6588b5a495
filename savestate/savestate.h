// Save states and diagnostics: what other subsystems may use.
#pragma once

#include <cstdint>

#include "savestate/diag_probes.h"
#include "savestate/exit_origin.h"
#include "savestate/save_states.h"

// Non-zero while the parity watch or the memory-card write probe wants to see
// RAM stores; while it is 0 the bus makes neither call.
extern uint32_t diag_ram_store_watchers;
