// The hot paths of translated code, inline in every unit: the core's inline
// charge, scoreboard, RAM and interrupt-refusal paths, and the unit helpers
// built on them, one piece per job. Internal to each unit: every unit
// carries its own copies. Included through recompiled/abi.h.
#pragma once

#include "core/mem/instruction_step.h"
#include "core/mem/io_wait.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_loads.h"
#include "core/mem/timed_read.h"
#include "core/timing/irq_service.h"

// In the order of their jobs: each piece includes those it builds on.
#include "recompiled/unit/charge.h"
#include "recompiled/unit/scoreboard.h"
#include "recompiled/unit/fetch.h"
#include "recompiled/unit/ram_loads.h"
#include "recompiled/unit/ram_stores.h"
#include "recompiled/unit/general_code.h"
#include "recompiled/unit/fast_guard.h"
#include "recompiled/unit/block_ends.h"
#include "recompiled/unit/frame.h"
#include "recompiled/unit/self_loops.h"
#include "recompiled/unit/io_access.h"
#include "recompiled/unit/kernel_ranges.h"
#include "recompiled/unit/muldiv.h"
#include "recompiled/unit/exceptions.h"

#undef REC_INLINE
