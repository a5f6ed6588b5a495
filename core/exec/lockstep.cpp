// Lockstep checks: translated game code re-run in the interpreter on the
// accesses it recorded, and compared register by register. The function
// check is armed around every static game call; its recording starts in the
// per-block hook, which translated code does not call.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/exec/interp.h"
#include "core/exec/recorder.h"
#include "core/mem/mem.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

namespace {

// Physical address where checked code starts. in_low_ram tests against it, so a block below 64 KB
// is not armed or snapshotted.
constexpr uint32_t kLowCode = 0x10000;
constexpr uint32_t kFuncStepCap = 250000;
constexpr uint32_t kBlockStepCap = 512;

// Inclusive range of frames in which a check works: {10, 12} covers 10, 11 and 12. A last frame of
// 0 means off, whatever first holds.
struct Window {
  uint32_t first;
  uint32_t last;
  bool enabled() const { return last != 0; }
  bool contains(uint32_t frame) const { return frame >= first && frame <= last; }
};

// State of the one function check. psx_lockstep_func_arm opens it, the first per-block hook after
// that fills the snapshot and starts recording, and psx_lockstep_func_complete closes it. There is
// one slot, so a call made while another is armed is counted as a conflict and not checked.
struct FuncCheck {
  Window window;
  int32_t count_only;
  uint8_t armed;
  // Counts the segments that could be compared without replaying them.
  uint32_t armed_entry;
  // The pc given at arming, kept apart from entry because the hook moves entry to the block where
  // recording really began. Completion matches against this one.
  uint32_t entry;
  uint32_t frame;
  uint8_t snapshot_taken;
  uint8_t interrupted;
  GuestContext snapshot;
  LockstepFuncCounters counters;
  LockstepFinding finding;
} func{};

// State of the block check, which works one block behind: the hook for a block closes the
// recording of the pending one, whose end is the new block's start.
struct BlockCheck {
  Window window;
  int32_t count_only;
  uint64_t blocks_checked;
  uint8_t pending;
  uint32_t pending_pc;
  GuestContext snapshot;
  LockstepFinding finding;
} block{};

AccessRecorder& r = psx_recorder;

// Drops the segment bits first, so 0x80010000 and 0x00010000 both give 0x10000 and pass, while
// 0x8000FFFC gives 0xFFFC and fails.
bool in_low_ram(uint32_t pc) {
  uint32_t phys = pc & 0x1FFFFFFF;
  return phys >= kLowCode && phys < psx_mem_ram_size();
}

// Starts the shared trace afresh for a lockstep check. r.pass stays 0, which tells this recording
// from one opened by psx_recorder_begin_record.
void start_recording() {
  r.count = r.position = 0;
  r.overflow = r.isolated_store = r.mismatch = r.mismatch_kind = r.overrun = r.interrupted = 0;
  psx_recorder_set_mode(kRecorderRecord);
}

// Interpreter state a replay must leave as it found it.
struct SavedInterpState {
  InterpStopReport stop;
  InterpPendingLoad pending;
  uint32_t store_pc;
  uint32_t last_function;
  int32_t replaying;
};

// Puts the recorder into replay from the first entry and sets aside the interpreter state that the
// replay will disturb. The count and the trace stay as recorded. Each call needs its end_replay,
// or the recorder stays in replay mode.
SavedInterpState begin_replay() {
  SavedInterpState saved{psx_interp_stop, psx_interp_pending_load, last_store_pc, last_function_key,
                         psx_recorder_replaying};
  psx_interp_pending_load_clear();
  r.position = 0;
  r.mismatch = r.mismatch_kind = r.overrun = 0;
  psx_recorder_set_mode(kRecorderReplay);
  psx_recorder_replaying = 1;
  // Must follow the change of the replaying flag, here and in end_replay, so that the scheduler's
  // charging is worked out from the new value.
  psx_sched_update_charge_special();
  return saved;
}

// Leaves r.position, the mismatch flags and the div fields alone, since the function check still
// reads them afterwards for its finding.
void end_replay(const SavedInterpState& saved) {
  psx_interp_stop = saved.stop;
  psx_interp_pending_load_restore(&saved.pending);
  last_store_pc = saved.store_pc;
  last_function_key = saved.last_function;
  psx_recorder_set_mode(kRecorderOff);
  psx_recorder_replaying = saved.replaying;
  psx_sched_update_charge_special();
}

enum class StepEnd { kReached, kDiverged, kRefused, kCap };

// How a replay ended. The refused word is filled only when end is kRefused.
struct ReplayRun {
  StepEnd end;
  uint32_t pc;     // where execution stood at the end
  uint32_t steps;  // instructions interpreted
  uint32_t refused_word;
};

// Interprets on ctx from pc until `reached` says so, a divergence or an
// overrun, a refusal, or the cap.
template <class Reached>
ReplayRun interpret(GuestContext* ctx, uint32_t pc, uint32_t cap, Reached reached) {
  // Starts out as kCap, so running out of steps needs no case of its own. A cap of 512 allows 512
  // completed instructions; a refused one is not counted.
  ReplayRun run{StepEnd::kCap, pc, 0, 0};
  psx_interp_stop.stopped = 0;
  while (run.steps < cap) {
    // Set before the step, because the recorder copies it into div_pc when an access of this
    // instruction differs.
    r.replay_pc = pc;
    uint32_t next = pc + 4;
    uint32_t word = psx_interp_fetch_word(pc);
    int32_t result = psx_interp_step(ctx, pc, word, &next);
    if (psx_interp_stop.stopped) {
      psx_interp_stop.stopped = 0;
      run.end = StepEnd::kRefused;
      run.refused_word = word;
      run.pc = pc;
      return run;
    }
    ++run.steps;
    // A result of 0 means the step ended in sequence and next holds the following pc; otherwise
    // the step left its destination in the context.
    pc = result == 0 ? next : ctx->pc;
    ctx->pc = pc;
    run.pc = pc;
    // Tested before reached(), so a divergence on the last instruction is not hidden by arriving
    // at the right pc.
    if (r.mismatch || r.overrun) {
      run.end = StepEnd::kDiverged;
      return run;
    }
    if (reached(pc)) {
      run.end = StepEnd::kReached;
      return run;
    }
  }
  return run;
}

// Copies the start of the trace into the finding, since the next recording overwrites the shared
// buffer. At most kLockstepKeptTrace entries are kept, but trace_ops still gives the full count.
void keep_trace(LockstepFinding& f) {
  f.kept = r.count < kLockstepKeptTrace ? r.count : kLockstepKeptTrace;
  std::memcpy(f.trace, psx_recorder_trace(), f.kept * sizeof(AccessTraceEntry));
  f.trace_ops = r.count;
  f.replay_ops = r.position;
  f.div_idx = int32_t(r.position);
}

// ---- Reports ----

// Appends to a caller's buffer without ever passing its length; the count
// is of the characters actually written.
struct ReportWriter {
  char* buffer;
  int32_t capacity;
  int32_t length = 0;

  int32_t remaining() const { return capacity - length; }

  [[gnu::format(printf, 2, 3)]] void add(const char* format, ...) {
    // One character left is the terminator's, so nothing more can be written.
    if (remaining() <= 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + length, size_t(remaining()), format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the text would have had, so a cut-off write is clamped: with
    // capacity 10, length 0 and a result of 15, length becomes 9 and later calls add nothing.
    length += n < remaining() ? n : remaining() - 1;
  }
};

int32_t finish_report(ReportWriter& w, const LockstepFinding& f) {
  // An entry with a one-digit width takes up to 23 characters with its comma, so stopping at 48
  // leaves room for the closing brackets. A long trace is cut between entries and the list still
  // closes.
  for (uint32_t i = 0; i < f.kept && w.remaining() > 48; ++i) {
    const AccessTraceEntry& e = f.trace[i];
    w.add("%s\"%c%d:%08X=%08X\"", i ? "," : "", e.kind ? 'W' : 'R', e.width, e.address, e.value);
  }
  w.add("]}");
  return w.length;
}

// Indexed by the finding's kind, so the order of the names must follow the kFunc values. A kind
// past the table reads as "none".
const char* func_kind_name(uint32_t kind) {
  static const char* const kNames[] = {"none",      "gpr",        "hi",          "lo",
                                       "pc",        "write-val",  "read-addr",   "write-addr",
                                       "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
  return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : "none";
}

// The block check numbers its kinds differently from the function check; the numbers are those of
// kKinds in replay_pending_block, and the two tables must change together.
const char* block_kind_name(uint32_t kind) {
  static const char* const kNames[] = {"none",      "reg",        "hi",         "lo",
                                       "write-val", "read-addr",  "write-addr", "trace-exhausted",
                                       "compiled-extra-ops", "path-cap"};
  return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : "none";
}

// ---- Block check ----

void replay_pending_block(uint32_t b) {
  GuestContext copy = block.snapshot;
  SavedInterpState saved = begin_replay();
  const uint32_t stop = b & 0x1FFFFFFF;
  copy.pc = block.pending_pc | 0x80000000;
  ReplayRun run = interpret(&copy, copy.pc, kBlockStepCap, [stop](uint32_t pc) { return (pc & 0x1FFFFFFF) == stop; });
  const bool diverged = run.end == StepEnd::kDiverged;
  LockstepFinding& f = block.finding;
  if (diverged && !f.found) {
    f = {};
    f.found = 1;
    // Maps the recorder's divergence kind to a block kind: a differing written value is 3 there
    // and becomes 4, "write-val". An overrun without a mismatch is reported as 7,
    // "trace-exhausted".
    static const uint32_t kKinds[] = {7, 5, 6, 4};
    f.kind = r.mismatch ? kKinds[r.mismatch_kind & 3] : 7;
    f.frame = psx_trace_frame();
    f.entry = block.pending_pc;
    f.pc = r.mismatch ? r.div_pc : run.pc;
    f.address = r.div_address;
    f.interp_expected = r.div_expected;
    f.compiled_actual = r.div_actual;
    keep_trace(f);
  }
  end_replay(saved);
  ++block.blocks_checked;
}

}  // namespace

// ---- Settings ----

void psx_lockstep_set_window(uint32_t first, uint32_t last) { block.window = {first, last}; }
void psx_lockstep_set_count_only(int32_t flag) { block.count_only = flag != 0; }
int32_t psx_lockstep_func_watching = 0;

// Window changes go through here so that the watching flag agrees with the window and the plain
// road is told of the change.
void psx_lockstep_func_set_window(uint32_t first, uint32_t last) {
  func.window = {first, last};
  psx_lockstep_func_watching = func.window.enabled();
  psx_exec_plain_road_changed();
}
void psx_lockstep_func_set_count_only(int32_t flag) { func.count_only = flag != 0; }

// psx_recorder_begin_record and psx_recorder_begin_replay refuse while this holds, because the
// checks use the same trace.
int32_t psx_lockstep_busy() { return func.armed || block.pending; }
int32_t psx_lockstep_enabled() { return func.window.enabled() || block.window.enabled(); }
const LockstepFuncCounters& psx_lockstep_func_counters() { return func.counters; }
const LockstepFinding& psx_lockstep_func_finding() { return func.finding; }
const LockstepFinding& psx_lockstep_block_finding() { return block.finding; }
uint64_t psx_lockstep_blocks_checked() { return block.blocks_checked; }

// Marks whichever recordings are open. A marked function check is counted under skipped_irq, and a
// marked shadow trace is reported as unusable by psx_shadow_trace_end.
void psx_recorder_note_interrupt() {
  if (func.armed) func.interrupted = 1;
  if (r.pass == 1) r.interrupted = 1;
}

// ---- Function check ----

void psx_lockstep_func_arm(uint32_t pc, int32_t from_context) {
  if (!from_context || !func.window.enabled() || func.finding.found) return;
  if (psx_recorder_replaying || psx_recorder_mode != kRecorderOff || func.armed) {
    ++func.counters.skipped_conflict;
  } else if (psx_irq_in_exception()) {
    ++func.counters.skipped_irq;
  } else if (!func.window.contains(psx_trace_frame())) {
    ++func.counters.skipped_disabled;
  } else if (in_low_ram(pc)) {
    func.armed_entry = func.entry = pc;
    func.frame = psx_trace_frame();
    func.interrupted = 0;
    func.snapshot_taken = 0;
    func.armed = 1;
  }
}

void psx_lockstep_func_complete(uint32_t pc, GuestContext* ctx, int32_t handled) {
  // Comes before the recorder is switched off, so that completing an unarmed call cannot stop a
  // recording that belongs to someone else.
  if (!func.armed) return;
  psx_recorder_set_mode(kRecorderOff);
  func.armed = 0;
  // The completion belongs to another call than the one armed, so the recording does not describe
  // it and is dropped.
  if (pc != func.armed_entry) {
    func.snapshot_taken = 0;
    ++func.counters.skipped_conflict;
    return;
  }
  const bool taken = func.snapshot_taken;
  func.snapshot_taken = 0;
  if (!taken || !ctx || !handled) {
    ++func.counters.skipped_unhandled;
  } else if (func.interrupted) {
    ++func.counters.skipped_irq;
  } else if (r.overflow) {
    // An overflowed trace lacks its last accesses, and a replay would report it as exhausted
    // although the code agreed.
    ++func.counters.skipped_overflow;
  } else if (func.count_only) {
    ++func.counters.segments_checked;
  } else {
    psx_lockstep_func_compare(ctx, func.frame, func.entry);
  }
}

// Replays the segment from the snapshot on a scratch context and compares the end state with ctx,
// which the translated code left and which is only read here. The first disagreement becomes the
// finding.
void psx_lockstep_func_compare(GuestContext* ctx, uint32_t frame, uint32_t entry_pc) {
  GuestContext scratch = func.snapshot;
  const uint32_t d = ctx->pc;
  const uint32_t target = d & 0x1FFFFFFF;
  SavedInterpState saved = begin_replay();
  scratch.pc = entry_pc;
  ReplayRun run = interpret(&scratch, entry_pc, kFuncStepCap, [d, target](uint32_t pc) {
    // Both conditions are needed: a loop may pass the target pc before the function is done, and
    // then accesses are still left in the trace. A destination of 0 never counts as reached.
    return d != 0 && (pc & 0x1FFFFFFF) == target && r.position == r.count;
  });
  const uint8_t mismatch = r.mismatch, overrun = r.overrun;
  end_replay(saved);
  ++func.counters.segments_checked;
  LockstepFinding& f = func.finding;
  if (f.found) return;
  LockstepFinding found{};
  found.found = 1;
  static const uint32_t kDivergenceKinds[] = {kFuncNone, kFuncReadAddr, kFuncWriteAddr, kFuncWriteVal};
  // Causes are tested from the most direct on. After a mismatch or overrun the replay was fed
  // zeros, so register differences would only be consequences.
  if (mismatch) {
    found.kind = kDivergenceKinds[r.mismatch_kind & 3];
    found.address = r.div_address;
    found.interp_expected = r.div_expected;
    found.compiled_actual = r.div_actual;
  } else if (overrun) {
    found.kind = kFuncTraceExhausted;
    found.interp_expected = r.count;
    found.compiled_actual = r.position;
  } else if (run.end == StepEnd::kRefused) {
    found.kind = kFuncUnsupported;
    found.compiled_actual = run.refused_word;
  } else if (run.end == StepEnd::kCap) {
    found.kind = kFuncPathCap;
    found.interp_expected = d;
    found.compiled_actual = run.pc;
  } else if (r.position != r.count) {
    found.kind = kFuncTraceLeftover;
  } else if ((scratch.pc & 0x1FFFFFFF) != target) {
    found.kind = kFuncPc;
    found.interp_expected = scratch.pc;
    found.compiled_actual = d;
  } else {
    // Stops at the lowest differing register. HI and LO are looked at only when all 32 agree, LO
    // only when HI agrees too.
    for (int32_t i = 0; i < 32 && !found.kind; ++i) {
      if (scratch.gpr[i] != ctx->gpr[i]) {
        found.kind = kFuncGpr;
        found.reg = i;
        found.interp_expected = scratch.gpr[i];
        found.compiled_actual = ctx->gpr[i];
      }
    }
    if (!found.kind && scratch.hi != ctx->hi) {
      found = {1, kFuncHi};
      found.interp_expected = scratch.hi;
      found.compiled_actual = ctx->hi;
    } else if (!found.kind && scratch.lo != ctx->lo) {
      found = {1, kFuncLo};
      found.interp_expected = scratch.lo;
      found.compiled_actual = ctx->lo;
    }
  }
  if (found.kind == kFuncNone) return;
  // Filled in last because the HI and LO cases build the finding anew.
  found.frame = frame;
  found.entry = entry_pc;
  found.pc = mismatch ? r.div_pc : run.pc;
  found.steps = run.steps;
  keep_trace(found);
  f = found;
}

// Serves both checks at a block boundary. An armed function check without a snapshot goes first
// and takes the recorder; otherwise the pending block is checked and the next one recorded.
void psx_lockstep_block_hook(uint32_t block_pc, const GuestContext* snapshot) {
  if (func.armed && snapshot && !func.snapshot_taken && !func.finding.found && psx_recorder_mode == kRecorderOff &&
      r.pass == 0) {
    func.snapshot = *snapshot;
    // The replay starts at this block and not at the armed pc, since the snapshot holds the
    // registers as they are here.
    func.entry = block_pc | 0x80000000;
    start_recording();
    func.snapshot_taken = 1;
    return;
  }
  if (!block.window.enabled() || !snapshot || psx_recorder_replaying || block.finding.found) return;
  if (!block.window.contains(psx_trace_frame())) {
    if (psx_recorder_mode == kRecorderRecord && r.pass == 0) psx_recorder_set_mode(kRecorderOff);
    return;
  }
  if (block.pending) {
    // Closes the recording before anything of the new block can be added to it.
    psx_recorder_set_mode(kRecorderOff);
    if (block.count_only) {
      ++block.blocks_checked;
    } else {
      replay_pending_block(block_pc);
      if (block.finding.found) {
        block.pending = 0;
        return;
      }
    }
  }
  // Cleared even if the new block is not recorded, so that a later hook does not replay a stale
  // one.
  block.pending = 0;
  if (in_low_ram(block_pc)) {
    block.snapshot = *snapshot;
    block.pending_pc = block_pc;
    block.pending = 1;
    start_recording();
  }
}

int32_t psx_lockstep_report(char* buffer, int32_t length) {
  if (!buffer || length <= 0) return 0;
  ReportWriter w{buffer, length};
  // Keeps the buffer a valid empty string when length is 1 and the writer can add nothing.
  buffer[0] = 0;
  const LockstepFinding& f = block.finding;
  w.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
        "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
        f.found, block_kind_name(f.kind), f.frame, f.entry, f.pc, f.address, f.interp_expected, f.compiled_actual, 0,
        static_cast<unsigned long long>(block.blocks_checked), block.window.first, block.window.last, f.div_idx);
  return finish_report(w, f);
}

// Same contract as psx_lockstep_report: returns the characters written without the terminator, or
// 0 for a null buffer or a length that is not positive.
int32_t psx_lockstep_func_report(char* buffer, int32_t length) {
  if (!buffer || length <= 0) return 0;
  ReportWriter w{buffer, length};
  buffer[0] = 0;
  const LockstepFinding& f = func.finding;
  const LockstepFuncCounters& c = func.counters;
  w.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
        "\"div_idx\":%d,\"trace\":[",
        f.found, func_kind_name(f.kind), f.frame, f.entry, f.pc, f.address, f.interp_expected, f.compiled_actual,
        f.reg, static_cast<unsigned long long>(c.segments_checked), static_cast<unsigned long long>(c.skipped_irq),
        static_cast<unsigned long long>(c.skipped_overflow), static_cast<unsigned long long>(c.skipped_unhandled),
        static_cast<unsigned long long>(c.skipped_conflict), static_cast<unsigned long long>(c.skipped_disabled),
        func.window.first, func.window.last, f.trace_ops, f.replay_ops, f.steps, f.div_idx);
  return finish_report(w, f);
}
