// What translated code calls and reads of the runtime, declared. Each is a
// small piece of its owner that includes nothing but such pieces and light
// standard headers. The hot paths built on them are in inline_paths.h.
#pragma once

// The guest context and the words: the memory map's, the scheduler's, the
// interrupt service point's, the switches translated code follows, the
// access watches and the devices' I/O cells.
#include "core/devices/io_cells.h"
#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_words.h"

// The runtime entry points: timed loads, exceptions and system calls, stalls
// and fetches, coprocessor transfers, precision hooks and the tracked run.
#include "core/gte/gte_transfers.h"
#include "core/mem/timed_load_calls.h"
#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/translated_calls.h"
#include "core/timing/cpu_stalls.h"
#include "recompiled/tracked_run.h"

// The module's tables and, for a BIOS module, the backend it describes.
#include "core/run/bios_backend.h"
#include "recompiled/module_tables.h"
