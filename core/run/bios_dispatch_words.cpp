// Defined with the machine that reads them, set by the dispatch loop and the
// high-level BIOS.
#include "core/run/bios_dispatch_words.h"

#include "core/run/bios_hle_pass.h"

RecBiosDispatchCounters rec_bios_dispatch_counters = {};
RecBiosCallHook rec_bios_call_hook = nullptr;

void rec_bios_set_call_hook(RecBiosCallHook hook) {
  rec_bios_call_hook = hook;
  psx_bios_call_hook_changed();
}
