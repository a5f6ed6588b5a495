/*
 * Connects the emulated machine to the diagnostics by storing function addresses in the shared
 * table diagnostics_hooks, which the core's header declares. The function only assigns, so a
 * second call leaves the table the same. It must run before the events to be recorded, because an
 * entry leads here only once it is set.
 */
#include "diag/install_hooks.h"

#include "core/hooks/diagnostics.h"
#include "diag/audio_telemetry.h"
#include "diag/card_telemetry.h"
#include "diag/crash_handlers.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/gpu_timeline.h"
#include "diag/last_run_report.h"
#include "diag/parity_trace.h"
#include "diag/stall_pairs.h"
#include "diag/unresolved_log.h"

void diag_install_hooks() {
  diagnostics_hooks.diag_devtrace_record = diag_devtrace_record;
  diagnostics_hooks.diag_event_ring_push = diag_event_ring_push;
  diagnostics_hooks.diag_event_ring_mark = diag_event_ring_mark;
  diagnostics_hooks.diag_parity_note_write = diag_parity_note_write;
  diagnostics_hooks.diag_parity_record = diag_parity_record;
  diagnostics_hooks.diag_gpu_timeline_push = diag_gpu_timeline_push;
  diagnostics_hooks.diag_audio_event = diag_audio_event;
  diagnostics_hooks.diag_audio_tap_feed = diag_audio_tap_feed;
  diagnostics_hooks.diag_card_read_note = diag_card_read_note;
  diagnostics_hooks.diag_card_write_arm = diag_card_write_arm;
  // This entry goes through a lambda without captures, which converts to a plain function pointer.
  // It passes on exactly three arguments and returns nothing.
  diagnostics_hooks.diag_card_write_probe = [](uint32_t address, uint32_t value, uint8_t width) {
    diag_card_write_probe(address, value, width);
  };
  diagnostics_hooks.diag_fatal_halt = diag_fatal_halt;
  diagnostics_hooks.diag_write_last_run_report = diag_write_last_run_report;
  diagnostics_hooks.diag_unresolved_dispatch_note = diag_unresolved_dispatch_note;
  diagnostics_hooks.diag_stall_pair_note = diag_stall_pair_note;
}
