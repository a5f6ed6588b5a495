// The translated-code interface: the one header generated units include. The
// guest context, the inline charge, scoreboard and RAM paths, the runtime
// calls and words translated code uses, the module tables and the unit
// helpers, each declared once in a small piece of its owner that includes
// nothing but these pieces and light standard headers. The BIOS and overlay
// toolchain ships this header with the pieces it includes, found by
// following its includes (cmake/Recompiler.cmake).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/exec/translated_words.h"
#include "core/gte/gte_transfers.h"
#include "core/mem/access_watch.h"
#include "core/mem/instruction_step.h"
#include "core/mem/memory_map.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_loads.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/bios_backend.h"
#include "core/run/guest_context.h"
#include "core/run/translated_calls.h"
#include "core/timing/cpu_stalls.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"
#include "recompiled/module_tables.h"
#include "recompiled/unit_helpers.h"
