// The translated-code interface: the one header generated units include. The
// guest context, the inline charge, scoreboard and RAM paths, the runtime
// calls and words translated code uses and the unit helpers. The BIOS and
// overlay toolchain ships this header with the ones it includes
// (VARNLODE_TRANSLATED_CODE_HEADERS in cmake/Recompiler.cmake).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/exec/translated_words.h"
#include "core/gte/gte.h"
#include "core/mem/load_timing.h"
#include "core/mem/memory_map.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/pgxp.h"
#include "core/run/bios_backend.h"
#include "core/run/guest_context.h"
#include "core/run/translated_calls.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"
#include "core/timing/scheduler.h"
#include "overlay/overlay.h"
#include "recompiled/recompiled.h"
#include "recompiled/unit_helpers.h"
