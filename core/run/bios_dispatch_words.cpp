// Defined with the machine that reads them, set by the dispatch loop and the
// high-level BIOS.
#include "core/run/bios_dispatch_words.h"

RecBiosDispatchCounters rec_bios_dispatch_counters = {};
RecBiosCallHook rec_bios_call_hook = nullptr;
