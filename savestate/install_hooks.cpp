#include "savestate/install_hooks.h"

#include "core/hooks/diagnostics.h"
#include "core/hooks/savestate.h"
#include "savestate/crash_handlers.h"
#include "savestate/last_run_report.h"
#include "savestate/unresolved_log.h"
#include "savestate/requests.h"
#include "savestate/selfcheck.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"

void savestate_install_hooks() {
  savestate_hooks.savestate_service = savestate_service;
  savestate_hooks.savestate_selfcheck_poll = savestate_selfcheck_poll;
  savestate_hooks.savestate_selfcheck_enabled = savestate_selfcheck_enabled;
  savestate_hooks.savestate_selfcheck_window_active = savestate_selfcheck_window_active;
  savestate_hooks.savestate_write_entry_dump = savestate_write_entry_dump;
  savestate_hooks.savestate_set_disc_suffix = savestate_set_disc_suffix;
  diagnostics_hooks.diag_fatal_halt = diag_fatal_halt;
  diagnostics_hooks.diag_write_last_run_report = diag_write_last_run_report;
  diagnostics_hooks.diag_unresolved_dispatch_note = diag_unresolved_dispatch_note;
}
