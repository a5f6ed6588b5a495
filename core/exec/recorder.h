// The access recorder (record the memory accesses of one run, replay them to
// a second run of the same code) and the lockstep checks built on it.
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"

struct AccessTraceEntry {
  uint8_t kind;   // 0 read, 1 write
  uint8_t width;  // bytes
  uint32_t address;
  uint32_t value;
};
constexpr uint32_t kAccessTraceEntries = 65536;

enum RecorderMode : int32_t { kRecorderOff = 0, kRecorderRecord = 1, kRecorderReplay = 2 };
enum RecorderDivergence : uint8_t {
  kDivergenceNone = 0,
  kDivergenceRead = 1,        // a read where the trace holds something else
  kDivergenceWriteWhere = 2,  // a write of another address or width
  kDivergenceWriteValue = 3,  // a write of another value
};

struct AccessRecorder {
  int32_t pass;  // 0 none, 1 recording pass, 2 replay pass
  uint32_t count;
  uint32_t position;
  uint8_t overflow;
  uint8_t isolated_store;
  uint8_t mismatch;
  uint8_t mismatch_kind;
  uint8_t overrun;
  uint8_t interrupted;
  uint32_t replay_pc;  // the instruction being replayed
  uint32_t div_pc;
  uint32_t div_address;
  uint32_t div_expected;  // what the second run did
  uint32_t div_actual;    // what the trace holds
};
extern AccessRecorder psx_recorder;
const AccessTraceEntry* psx_recorder_trace();

// Sets psx_recorder_mode and the access watch bit that follows it.
void psx_recorder_set_mode(RecorderMode mode);

int32_t psx_recorder_begin_record();
int32_t psx_recorder_end_record(uint32_t* count, int32_t* interrupted);
int32_t psx_recorder_begin_replay();
int32_t psx_recorder_end_replay(uint32_t* replayed, int32_t* mismatch_kind, uint32_t* pc, uint32_t* address,
                                uint32_t* expected, uint32_t* actual);
void psx_recorder_abort();
void psx_recorder_note_isolated_store();
void psx_recorder_note_interrupt();
uint32_t psx_recorder_read(uint32_t address, uint32_t width, uint32_t value);
void psx_recorder_write(uint32_t address, uint32_t width, uint32_t value);

// ---- The overlay shadow run's trace: one recording and one replay ----

// What the replay of a shadow trace reports.
struct ShadowReplayReport {
  uint32_t trace_ops;   // recorded
  uint32_t replay_ops;  // replayed
  int32_t mismatch_kind;
  uint32_t pc, address, expected, actual;  // the first mismatch
};

int32_t psx_shadow_trace_begin();
// 1 when the recording can be replayed: no overflow, no isolated store, no
// interrupt inside it. *device_touches counts the accesses that reached
// anything but RAM, the scratchpad and the BIOS ROM.
int32_t psx_shadow_trace_end(uint32_t* ops, uint32_t* device_touches);
// Past the replay's first mismatch or overrun the shadow-escape flag is set:
// the code being compared is no longer fed the first run's values.
int32_t psx_shadow_replay_begin();
// 1 when every recorded access was replayed with equal values.
int32_t psx_shadow_replay_end(ShadowReplayReport* report);
// Ends whatever pass an unwinding left open.
void psx_shadow_trace_reset();

// ---- Lockstep checks ----

constexpr uint32_t kLockstepKeptTrace = 48;

struct LockstepFuncCounters {
  uint64_t segments_checked;
  uint64_t skipped_irq;
  uint64_t skipped_overflow;
  uint64_t skipped_unhandled;
  uint64_t skipped_conflict;
  uint64_t skipped_disabled;
};

enum LockstepFuncKind : uint32_t {
  kFuncNone = 0,
  kFuncGpr,
  kFuncHi,
  kFuncLo,
  kFuncPc,
  kFuncWriteVal,
  kFuncReadAddr,
  kFuncWriteAddr,
  kFuncTraceExhausted,
  kFuncTraceLeftover,
  kFuncPathCap,
  kFuncUnsupported,
};

struct LockstepFinding {
  uint8_t found;
  uint32_t kind;
  uint32_t frame;
  uint32_t entry;  // the function's entry, or the block
  uint32_t pc;
  uint32_t address;
  uint32_t interp_expected;
  uint32_t compiled_actual;
  int32_t reg;
  uint32_t trace_ops;
  uint32_t replay_ops;
  uint32_t steps;
  int32_t div_idx;
  uint32_t kept;
  AccessTraceEntry trace[kLockstepKeptTrace];
};

void psx_lockstep_set_window(uint32_t first, uint32_t last);
void psx_lockstep_set_count_only(int32_t flag);
void psx_lockstep_func_set_window(uint32_t first, uint32_t last);
void psx_lockstep_func_set_count_only(int32_t flag);
// Around every static game call (dispatcher and mixed-owner guard), while
// the function check's window is set.
extern int32_t psx_lockstep_func_watching;
void psx_lockstep_func_arm(uint32_t pc, int32_t from_context);
void psx_lockstep_func_complete(uint32_t pc, GuestContext* ctx, int32_t handled);
// A static game call at pc with the function check around it.
template <class Call>
inline int32_t psx_lockstep_func_around(GuestContext* ctx, uint32_t pc, Call call) {
  if (!psx_lockstep_func_watching) [[likely]] return call();
  psx_lockstep_func_arm(pc, ctx != nullptr);
  const int32_t handled = call();
  psx_lockstep_func_complete(pc, ctx, handled);
  return handled;
}
void psx_lockstep_func_compare(GuestContext* ctx, uint32_t frame, uint32_t entry_pc);
void psx_lockstep_block_hook(uint32_t block_pc, const GuestContext* snapshot);
// Whether a lockstep check holds the recorder (armed or a block pending).
int32_t psx_lockstep_busy();
int32_t psx_lockstep_enabled();
const LockstepFuncCounters& psx_lockstep_func_counters();
const LockstepFinding& psx_lockstep_func_finding();
const LockstepFinding& psx_lockstep_block_finding();
uint64_t psx_lockstep_blocks_checked();
int32_t psx_lockstep_report(char* buffer, int32_t length);
int32_t psx_lockstep_func_report(char* buffer, int32_t length);

// ---- Debug-access depth: debug command handlers run inside it ----
extern int32_t psx_debug_access_depth;
void psx_debug_access_begin();
void psx_debug_access_end();
