// Event scheduler and cycle accounting, clock multiplier, interrupts, VBlank,
// root counters and the CPU timing model.
#pragma once

#include "core/timing/clock_multiplier.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/device_events.h"
#include "core/timing/idle_skip.h"
#include "core/timing/irq.h"
#include "core/timing/root_counters.h"
#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"
#include "core/timing/vsync_query.h"
