
#include "core/hooks/diagnostics.h"
#include "core/hooks/savestate.h"
#include "input/hooks/savestate.h"
#include "savestate/absent_features.h"
#include "savestate/audio_telemetry.h"
#include "savestate/card_telemetry.h"
#include "savestate/crash_handlers.h"
#include "savestate/device_trace.h"
#include "savestate/event_ring.h"
#include "savestate/frame_latency.h"
#include "savestate/gpu_timeline.h"
#include "savestate/install_hooks.h"
#include "savestate/last_run_report.h"
#include "savestate/parity_trace.h"
#include "savestate/requests.h"
#include "savestate/selfcheck.h"
#include "savestate/slots.h"
#include "savestate/stall_pairs.h"
#include "savestate/state_format.h"
#include "savestate/unresolved_log.h"

void savestate_install_hooks() {
  savestate_hooks.savestate_service = savestate_service;
  savestate_hooks.savestate_selfcheck_poll = savestate_selfcheck_poll;
  savestate_hooks.savestate_selfcheck_enabled = savestate_selfcheck_enabled;
  savestate_hooks.savestate_selfcheck_window_active = savestate_selfcheck_window_active;
  savestate_hooks.savestate_write_entry_dump = savestate_write_entry_dump;
  savestate_hooks.savestate_set_disc_suffix = savestate_set_disc_suffix;

  diagnostics_hooks.diag_devtrace_record = diag_devtrace_record;
  diagnostics_hooks.diag_event_ring_push = diag_event_ring_push;
  diagnostics_hooks.diag_event_ring_mark = diag_event_ring_mark;
  diagnostics_hooks.diag_parity_note_write = diag_parity_note_write;
  diagnostics_hooks.diag_parity_record = diag_parity_record;
  diagnostics_hooks.diag_gpu_timeline_push = diag_gpu_timeline_push;
  diagnostics_hooks.diag_audio_event = diag_audio_event;
  diagnostics_hooks.diag_audio_tap_feed = diag_audio_tap_feed;
  diagnostics_hooks.diag_card_read_note = diag_card_read_note;
  diagnostics_hooks.diag_latency_stamp = diag_latency_stamp;
  diagnostics_hooks.diag_card_write_arm = diag_card_write_arm;
  diagnostics_hooks.diag_card_write_probe = [](uint32_t address, uint32_t value, uint8_t width) {
    diag_card_write_probe(address, value, width);
  };
  diagnostics_hooks.diag_fatal_halt = diag_fatal_halt;
  diagnostics_hooks.diag_write_last_run_report = diag_write_last_run_report;
  diagnostics_hooks.diag_unresolved_dispatch_note = diag_unresolved_dispatch_note;
  diagnostics_hooks.diag_stall_pair_note = diag_stall_pair_note;

  input_savestate_hooks.diag_osd_message = diag_osd_message;
}
