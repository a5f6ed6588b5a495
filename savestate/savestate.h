// Save states and diagnostics: what other subsystems may use.
#pragma once

#include <cstdint>

#include "core/mem/access_watch.h"
#include "savestate/crash_handlers.h"
#include "savestate/diag_probes.h"
#include "savestate/exit_origin.h"
#include "savestate/last_run_report.h"
#include "savestate/save_states.h"
#include "savestate/state_format.h"
#include "savestate/unresolved_log.h"

