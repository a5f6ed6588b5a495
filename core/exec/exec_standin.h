// What the interpreter uses of the dispatcher, the hand-off guards, code
// integrity, system calls, native overlays and mods, declared as those
// pieces declare it. Replaced by their own headers when they land.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/run/guest_context.h"

// Declares the state and calls through which the interpreter meets the rest of the execution
// system; exec_standin.cpp defines them. It repeats types of exec.h, so one translation unit
// cannot include both headers.
enum ExecPhase : int32_t {
  kPhaseHost = 0,
  kPhaseDispatch = 1,
  kPhaseNative = 2,
  kPhaseStatic = 3,
  kPhaseGpu = 4,
};

enum IrqSiteKind : uint32_t {
  kSiteNone = 0,
  kSiteInterpTransfer = 1,
  kSiteStopPc = 2,
  kSiteHandBack = 3,
  kSiteInstructionGuard = 4,
  kSiteInterpCall = 5,
  kSiteDispatchPump = 6,
  kSitePreciseSlice = 7,
};

// The field order differs from the struct of the same name in exec.h, so code built against the
// two headers must not share one psx_exec.
struct ExecModeWords {
  int32_t interp_active;
  std::atomic<int32_t> phase;
  int32_t shadow_escape;
  int32_t dispatch_depth;
  uint32_t site_kind;
  uint32_t dirty_safe_resume_pc;
  uint32_t span_lo;
  uint32_t span_hi;
};
extern ExecModeWords psx_exec;
void psx_exec_guest_span(uint32_t* lo, uint32_t* hi);
void psx_exec_set_guest_span(uint32_t lo, uint32_t hi);

// A MIPS load reaches its register one instruction late; the value waits here meanwhile. A reg of
// 0 makes the commit drop the value, since r0 stays 0.
struct InterpPendingLoad {
  int32_t reg;
  int32_t value;
  int32_t expired;
  int32_t pending;
};
extern InterpPendingLoad psx_interp_pending_load;
void psx_interp_pending_load_commit(GuestContext* ctx);

struct InterpStopReport {
  uint8_t stopped;
  uint32_t pc;
  uint32_t word;
  // Not owned by the report, so the text has to outlive it.
  const char* reason;
};
extern InterpStopReport psx_interp_stop;

struct ExecStats {
  uint64_t dirty_ram_insns;
  uint64_t check_mark;
  uint64_t dirty_pump_max_gap_insns;
  uint64_t dirty_pump_count;
  uint32_t dirty_entry_polls;
  uint64_t dirty_ram_blocks;
  uint64_t dirty_dispatches;
  uint64_t dirty_ram_aborts;
  uint64_t dirty_ram_guard_yields;
  uint64_t native_handoffs;
  uint64_t reach_dirty;
  uint64_t reach_traps;
  uint64_t async_rfe_fire;
  uint32_t async_rfe_resume_pc;
  uint32_t async_rfe_set;
  uint32_t reach_async;
  uint32_t last_exit_pc;
  uint64_t pczero_count;
  uint8_t pczero_seen;
  uint32_t pczero_addr;
  uint32_t pczero_ra;
  uint32_t pczero_in_exc;
  uint32_t pczero_async_rfe;
  uint32_t pczero_dirty_safe;
};
extern ExecStats psx_exec_stats;

extern uint32_t psx_exec_callret_lo;
extern uint32_t psx_exec_callret_hi;
uint32_t psx_trace_frame();

int32_t psx_interp_mixed_owner_ok(GuestContext* ctx, uint32_t target);

constexpr uint32_t kCaptureWords = 65536;
// With 65536 words a bitmap has 2,097,152 bits; the five large ones take 1.25 MiB together, so the
// object belongs in static storage.
struct CaptureBitmaps {
  uint32_t executed[kCaptureWords];
  uint32_t executed_pages[64];
  uint32_t entry[4][kCaptureWords];
};
extern CaptureBitmaps psx_capture;
int32_t psx_mem_must_interpret(uint32_t address);

// Returns 0 when a critical-section code (1 or 2 in gpr[4]) was handled in place with pc set to 0,
// and 1 after the guest's handler was run.
int32_t psx_exc_syscall(GuestContext* ctx, uint32_t value);
[[noreturn]] void psx_exc_break(GuestContext* ctx, uint32_t code, uint32_t pc);

void diag_stall_pair_note(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

int32_t overlay_native_try_call_from_interp(GuestContext* ctx, uint32_t target);
extern int32_t overlay_datashard_recording;

extern int32_t mod_instruction_hooks_registered;
void mod_dispatch_instruction_hooks(GuestContext* ctx, uint32_t pc, uint32_t word);
