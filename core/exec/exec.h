// Execution dispatcher, hand-off guards, the function-entry hook and traces.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/exec/drawdist.h"
#include "core/exec/recorder.h"
#include "core/exec/slices.h"
#include "core/exec/translated_words.h"
#include "core/run/guest_context.h"

// ---- Execution mode words ----

enum ExecPhase : int32_t {
  kPhaseHost = 0,
  kPhaseDispatch = 1,  // dispatcher or interpreter
  kPhaseNative = 2,    // native overlay code
  kPhaseStatic = 3,    // translated code
  kPhaseGpu = 4,
};

// Which kind of code site asks the interrupt service point for a check.
enum IrqSiteKind : uint32_t {
  kSiteNone = 0,  // translated code at a block end
  kSiteInterpTransfer = 1,
  kSiteStopPc = 2,
  kSiteHandBack = 3,
  kSiteInstructionGuard = 4,
  kSiteInterpCall = 5,
  kSiteDispatchPump = 6,
  kSitePreciseSlice = 7,
};

struct ExecModeWords {
  // Side by side, so that the dispatcher reads and puts back both as one.
  int32_t interp_active;       // 1 while a dispatch or a precise slice runs
  uint32_t site_kind;          // IrqSiteKind of the check in progress
  std::atomic<int32_t> phase;  // ExecPhase; sampled by the profiler thread
  // Every nested dispatch level returns at once while set, so the outermost
  // BIOS dispatch loop continues at the context pc on a shallow host stack.
  // Written through psx_exec_set_shadow_escape (quiet_handoff.h) only.
  int32_t shadow_escape;
  int32_t dispatch_depth;  // active BIOS module dispatch loops
  // Where interpreted code resumes while a check runs on its behalf; 0 outside.
  uint32_t dirty_safe_resume_pc;
  // Guest span [lo, hi) of physical addresses kept off static and native code.
  uint32_t span_lo;
  uint32_t span_hi;
};
extern ExecModeWords psx_exec;

// Quiet calls (translated_words.h) made, returns that went on in the
// caller, and calls left to the loop because the quiet ones nested too deep.
struct QuietCallCounts {
  uint64_t calls;
  uint64_t returns;
  uint64_t too_deep;
};
extern QuietCallCounts psx_exec_quiet_counts;

// Guest recursion nests host frames: beyond this many the loop takes over.
constexpr uint32_t kQuietCallDepthMax = 16;

// The words of an entry that closes them; the entry puts the saved ones back.
[[gnu::always_inline]] inline QuietCallWords psx_exec_quiet_close() {
  const QuietCallWords saved = psx_exec_quiet;
  psx_exec_quiet.open = 0;
  return saved;
}

int32_t psx_exec_interp_active();
uint32_t psx_exec_phase();
void psx_exec_guest_span(uint32_t* lo, uint32_t* hi);
void psx_exec_set_guest_span(uint32_t lo, uint32_t hi);

// ---- Interpreter's pending load-delay slot and stop report ----

struct InterpPendingLoad {
  int32_t reg;  // 1..31; 0 = none
  int32_t value;
  int32_t expired;  // the instruction after the load has run
  int32_t pending;
};
extern InterpPendingLoad psx_interp_pending_load;

// Lands a pending load in its register and keeps r0 at 0.
void psx_interp_pending_load_commit(GuestContext* ctx);
void psx_interp_pending_load_save(InterpPendingLoad* out);
void psx_interp_pending_load_restore(const InterpPendingLoad* in);
void psx_interp_pending_load_clear();
void psx_interp_pending_load_commit_into(uint32_t regs[32]);

// The work the interpreter's step has to do before an instruction, one bit
// per cause, so that the step tests one word. Each cause's setter keeps its
// bit: the pending load's functions above, the mods' registration and the
// draw-distance table.
constexpr uint32_t kBeforePendingLoad = 1u << 0;
constexpr uint32_t kBeforeModInstructionHooks = 1u << 1;
constexpr uint32_t kBeforeDrawDistance = 1u << 2;
extern uint32_t psx_interp_before_work;
void psx_interp_set_before_work(uint32_t bit, bool on);

// Written by the interpreter when it refuses an instruction.
struct InterpStopReport {
  uint8_t stopped;
  uint32_t pc;
  uint32_t word;
  const char* reason;
};
extern InterpStopReport psx_interp_stop;

// ---- Dispatcher statistics ----

struct ExecStats {
  uint64_t dirty_ram_insns;
  uint64_t check_mark;  // dirty_ram_insns at the last check made for interpreted code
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
  // Zero-pc record: the first occurrence, then counted.
  uint64_t pczero_count;
  uint8_t pczero_seen;
  uint32_t pczero_addr;
  uint32_t pczero_ra;
  uint32_t pczero_in_exc;
  uint32_t pczero_async_rfe;
  uint32_t pczero_dirty_safe;
};
extern ExecStats psx_exec_stats;

// Mid-block abort record ("dirty_ram_unsupported").
struct ExecMidblockRecord {
  uint64_t midblock;
  uint32_t entry;
  uint32_t entry_ra;
  uint32_t entry_sp;
  uint32_t entry_insns;
  uint32_t last_pc;
  uint32_t last_insn;
  const char* reason;
};
extern ExecMidblockRecord psx_exec_midblock;

struct DirtyPcStat {
  uint32_t pc;  // physical; 0 = empty slot
  uint64_t hits;
  uint64_t insns;
  uint64_t entries;
  uint32_t occ_crc;
  uint8_t occ_ok;
  uint32_t ext_ra;
};
constexpr uint32_t kDirtyPcSlots = 0x40000;
// The statistics slot of an interpreted entry pc, or null when it has none.
const DirtyPcStat* psx_exec_dirty_pc_stat(uint32_t pc);

struct DispatchWatchHistory {
  uint32_t f;
  uint32_t n;
  uint64_t cyc;
};
struct DispatchWatchRecord {
  DispatchWatchHistory history[32];
  uint64_t history_total;
  uint32_t cur_count;
  uint32_t cur_frame;  // 0xFFFFFFFF = none yet
  uint32_t max_per_frame;
};
enum DispatchWatch { kWatchReentry8001A954 = 0, kWatchDispatch8001A954 = 1, kWatchDispatch80046264 = 2 };
extern DispatchWatchRecord psx_exec_watch[3];
void psx_exec_watch_note(DispatchWatchRecord* record);
int32_t psx_exec_watch_report(char* buffer, uint32_t length);

// Instruction-freeze watch of the debug commands; `frozen` also stops the function trace.
struct InsnFreezeWatch {
  uint32_t freeze_addr;
  uint32_t nth;
  uint32_t count;
  uint32_t frozen;
  uint64_t insn_log_seq;
};
extern InsnFreezeWatch psx_exec_freeze;
void psx_exec_insn_log_record(uint32_t kind, uint32_t value, uint8_t aux);

// Call/return watch window [lo, hi) set by the debug command "callret_watch".
extern uint32_t psx_exec_callret_lo;
extern uint32_t psx_exec_callret_hi;
int32_t psx_exec_callret_watch_active();

// The host sampling profiler is absent.
int32_t psx_host_profile_supported();
uint64_t psx_host_profile_seq();
uint64_t psx_host_profile_unbinned();
int32_t psx_host_profile_sample(uint32_t index, void* out);

int32_t psx_parse_addr_ranges(const char* text, uint32_t* pairs, int32_t max);

// ---- Dispatch ----

// 1 when pc was handled (the next pc is in the context, possibly 0), 0 when
// it was refused and nothing ran. A stop pc of 0 means none.
int32_t psx_exec_dispatch(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);
// Drops the game-function calls the dispatcher keeps: for a change that
// their verdicts do not cover.
void psx_exec_forget_kept_calls();
// Recomputes what keeps every entry off the dispatcher's plain road: the
// writers of the entry trigger, the guest span and the function lockstep
// window call it after their write.
void psx_exec_plain_road_changed();
// Interrupt check when interpreted code hands back to static code; 1 when
// the check moved execution elsewhere.
int32_t psx_exec_handback_check(GuestContext* ctx, uint32_t target, uint32_t site_kind);
uint64_t psx_exec_reset_irq_gap();

// ---- Segment-miss log ----

struct SegmentMissEntry {
  uint64_t seq;
  uint32_t pc;
  uint32_t canonical;  // the alias that has static code
  uint32_t ra;
  uint32_t sp;
  uint32_t frame;
  uint32_t kind;  // 0 game module, 1 BIOS table
};
struct SegmentMissSlot {
  uint32_t pc;  // 0 = empty
  uint32_t canonical;
  uint32_t kind;
  uint64_t count;
};
constexpr uint32_t kSegmentMissRecords = 4096;
using SegmentEntryTest = int32_t (*)(uint32_t pc);

// Records pc when another segment's form of it has an entry; returns that form or 0.
uint32_t psx_segment_miss_log_game(uint32_t pc, SegmentEntryTest test, uint32_t ra, uint32_t sp, uint32_t frame);
void psx_segment_miss_log_bios(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind);
void psx_segment_miss_log(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_find_alias(uint32_t pc, SegmentEntryTest test);
uint64_t psx_segment_miss_total();
uint32_t psx_segment_miss_unique();
void psx_segment_miss_entry(SegmentMissEntry* out, uint32_t index);
const char* psx_segment_kind_name(uint32_t kind);
uint32_t psx_segment_miss_top(uint32_t* pcs, uint32_t* canonicals, uint64_t* counts, uint32_t* kinds, uint32_t n);
void psx_segment_miss_reset();

// ---- Hand-off guards ----

// Runs target as nested static code when it has a valid entry and the host
// stack allows; requests an escape when it does not. 0: no valid entry.
int32_t psx_interp_mixed_owner_ok(GuestContext* ctx, uint32_t target);
extern int32_t mixed_depth_now;

// The boundary probe: crossings made through the overlay service that runs
// guest code (phase 0 before the nested run, 1 after).
void psx_xprobe_note_crossing(GuestContext* ctx, uint32_t target, uint32_t source, uint32_t phase);
void psx_xprobe_arm(int32_t frame_trip, int32_t stk_kb_trip, int32_t warmup);
void psx_xprobe_set_watch(const char* text);
int32_t psx_xprobe_watch_get(uint32_t index, uint32_t* out);
uint32_t psx_xprobe_watch_count();
int32_t psx_xprobe_is_watched(uint32_t address);
int32_t psx_xprobe_report(char* buffer, uint32_t length);

// ---- Function-entry hook, entry trigger and function traces ----

// Host frame counter: the shell's per-frame step increments it.
extern uint64_t psx_host_frame_counter;
// The same counter under the name the shell and the GPU count frames by.
extern uint64_t& shell_frame_counter;
uint32_t psx_trace_frame();
uint64_t psx_trace_cycle();

void psx_fntrace_hook(GuestContext* ctx, uint32_t pc);
// An entry below this physical address, in the reset and exception vectors,
// freezes the function trace after its record.
constexpr uint32_t kFnEntryVectorEnd = 0x40;
// Why every entry may have work past the entry ring, one bit each, so that
// the hook's common path tests one word. Each bit follows its switch: the
// switch's owner calls psx_fntrace_set_entry_work whenever it changes.
// A trace may be asked for: set by every change to the armed list, cleared by
// the next entry that takes the full path while the switch is off and nothing
// is armed.
constexpr uint32_t kFnEntryWorkTrace = 1u << 0;
constexpr uint32_t kFnEntryWorkParity = 1u << 1;   // the parity trace is armed
constexpr uint32_t kFnEntryWorkTrigger = 1u << 2;  // the entry trigger waits
void psx_fntrace_set_entry_work(uint32_t bit, bool on);
void psx_exec_arm_entry_trigger(uint32_t pc);
int32_t psx_exec_entry_reached();
void psx_exec_set_entry_reached(int32_t value);
// 1 while an armed trigger has not fired: kept by arming, firing and the
// flag's restore, so that every dispatch tests one word.
extern int32_t psx_exec_entry_trigger_waiting;
void psx_exec_entry_trigger_test(GuestContext* ctx, uint32_t pc);
inline void psx_exec_entry_trigger_check(GuestContext* ctx, uint32_t pc) {
  if (psx_exec_entry_trigger_waiting) [[unlikely]] psx_exec_entry_trigger_test(ctx, pc);
}
void psx_exec_fire_entry_trigger(GuestContext* ctx);

void psx_fntrace_arm(uint32_t address);
void psx_fntrace_armed_clear();
uint32_t psx_fntrace_armed_count();
uint32_t psx_fntrace_armed_get(uint32_t index);
void psx_fntrace_arm_from_env(const char* variable);
void psx_fntrace_clear();
uint32_t psx_fntrace_read_word(GuestContext* ctx, uint32_t address);

struct FnEntryRecord {
  uint64_t cycle;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
};
struct StackChangeRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t previous_sp;
  uint32_t new_sp;
  uint32_t pc;
  uint32_t ra;
  uint32_t tcb;
  uint32_t frame;
};
struct FnTraceRecord {
  uint32_t frame;
  uint32_t pc;
  uint32_t ra;
  uint32_t a0, a1, a2, a3;
  uint32_t s3;
  uint32_t sp;
};
constexpr uint32_t kFnEntryRecords = 128;
constexpr uint32_t kStackChangeRecords = 512;
constexpr uint32_t kFnTraceRecords = 4194304;
// The rings and their sequence counters.
const FnEntryRecord* psx_fntrace_entry_ring(uint64_t* seq);
const StackChangeRecord* psx_fntrace_stack_ring(uint64_t* seq);
const FnTraceRecord* psx_fntrace_ring(uint64_t* seq);
