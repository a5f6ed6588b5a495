// Run state words, resume-PC test, exit requests and the crash line.
#include <csetjmp>
#include <cstdio>

#include "core/hooks/diagnostics.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

GuestRunState psx_guest_run_state;
GuestContext* psx_running_context = nullptr;
uint32_t last_store_pc = 0;
uint32_t last_function_key = 0;

namespace {
// Stays 1 from a psx_guest_restart_at call until psx_guest_clear_restarted, so it outlives the
// longjmp that discards the caller's frames.
uint8_t restarted = 0;
}

int32_t psx_resume_pc_valid(uint32_t pc) { return pc != 0 && pc != kExceptionReturnSentinel; }

// Does not return. The state words must be complete before the longjmp, since it abandons the
// frames between here and the setjmp that filled rs.jump; none of those may rely on a destructor
// running.
void psx_guest_restart_at(uint32_t pc) {
  if (!psx_resume_pc_valid(pc)) {
    char text[96];
    std::snprintf(text, sizeof text, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    psx_fatal_crash(text);
  }
  GuestRunState& rs = psx_guest_run_state;
  rs.restored_pc = pc;
  rs.state = kRunStateResumeRestored;
  rs.switch_target_tcb = 0;
  restarted = 1;
  psx_irq_set_check_hint(pc);
  longjmp(rs.jump, 1);
}

uint8_t psx_guest_restarted() { return restarted; }
void psx_guest_clear_restarted() { restarted = 0; }

void psx_guest_request_exit() {
  GuestRunState& rs = psx_guest_run_state;
  rs.exit_requested = 1;
  // Outside a run there is no live setjmp frame to jump to, so the request is left as a flag for
  // psx_guest_exit_requested to report.
  if (!rs.running) return;
  rs.restored_pc = 0;
  rs.state = kRunStateExitRequested;
  rs.switch_target_tcb = 0;
  longjmp(rs.jump, 1);
}

uint8_t psx_guest_exit_requested() { return psx_guest_run_state.exit_requested; }
void psx_guest_clear_exit_request() { psx_guest_run_state.exit_requested = 0; }

void psx_fatal_crash(const char* text) {
  if (std::FILE* f = std::fopen("psx_crash.txt", "w")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
  diagnostics_hooks.diag_fatal_halt(text);
}
