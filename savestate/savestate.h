// Save states and diagnostics: what other subsystems may use.
#pragma once

#include <cstdint>

#include "core/mem/access_watch.h"
#include "savestate/audio_telemetry.h"
#include "savestate/card_telemetry.h"
#include "savestate/crash_dump.h"
#include "savestate/crash_handlers.h"
#include "savestate/device_trace.h"
#include "savestate/event_ring.h"
#include "savestate/exit_origin.h"
#include "savestate/frame_latency.h"
#include "savestate/freeze_dump.h"
#include "savestate/freeze_watchdog.h"
#include "savestate/gpu_timeline.h"
#include "savestate/guest_profiler.h"
#include "savestate/last_run_report.h"
#include "savestate/launch_timings.h"
#include "savestate/parity_trace.h"
#include "savestate/present_image_ring.h"
#include "savestate/save_states.h"
#include "savestate/stall_pairs.h"
#include "savestate/state_format.h"
#include "savestate/trace_arming.h"
#include "savestate/unresolved_log.h"

