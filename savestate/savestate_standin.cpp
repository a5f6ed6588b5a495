// Neutral save states and diagnostics until the real ones land: no state is
// ever queued, traces are not armed, and the fatal halt prints and exits.
#include "savestate/savestate.h"

#include <cstdio>
#include <cstdlib>

void diag_fatal_halt(const char* text) {
  std::fprintf(stderr, "FATAL: %s\n", text ? text : "(fatal)");
  std::fflush(stderr);
  std::exit(1);
}

namespace {

int32_t title_blocked = 0;
int32_t disabled = 0;

}  // namespace

int32_t savestate_set_title_blocked(int32_t flag) { return title_blocked = flag != 0 ? 1 : 0; }
int32_t savestate_title_blocked() { return title_blocked; }
int32_t savestate_set_disabled(int32_t flag) { return disabled = flag != 0 ? 1 : 0; }
int32_t savestate_disabled() { return disabled; }

void savestate_service(GuestContext*, uint32_t) {}
void savestate_selfcheck_poll(GuestContext*, uint32_t) {}
bool savestate_selfcheck_enabled() { return false; }
int32_t savestate_rollback_resume_pc(GuestContext*, uint32_t*) { return 0; }
void savestate_write_entry_dump(GuestContext*) {}
void diag_write_last_run_report(const char*, const DiagExceptionRecord*) {}

void diag_devtrace_record(int32_t, int32_t) {}
void diag_event_ring_push(uint16_t, uint8_t, uint32_t) {}
void diag_event_ring_mark(uint16_t, uint8_t) {}
void savestate_set_disc_suffix(int32_t) {}
void diag_parity_note_write(uint32_t, uint32_t, uint32_t) {}
int32_t diag_parity_armed() { return 0; }
void diag_parity_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, DiagWordReader, GuestContext*) {}
void diag_stall_pair_note(uint32_t, uint32_t, uint32_t, uint32_t) {}
void diag_card_write_probe(uint32_t, uint32_t, uint8_t) {}

void diag_gpu_timeline_push(uint8_t, int32_t, int32_t) {}
