/*
 * Points entries of savestate_hooks at the save-state functions: the service that runs queued
 * requests, the self-check's poll and queries, the entry dump and the disc suffix. It assigns
 * pointers and nothing else, so a second call stores the same values.
 */
#include "savestate/install_hooks.h"

#include "core/hooks/savestate.h"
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
}
