/*
 * Checks native code against the interpreter, one call at a time. overlay_shadow_run lets the
 * interpreter do the call on the live context while its accesses are traced, then runs the
 * candidate on a copy of the input with that trace replayed, and compares registers, timing state
 * and end cycle. A match adds to the candidate's passes; a difference withholds it and is
 * recorded. The state is one set of statics, so only one shadow can run at a time, and an
 * unwinding that leaves it must go through overlay_shadow_abort.
 */
#include "overlay/shadow.h"

#include <algorithm>

#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"
#include "core/gte/precision.h"
#include "core/relaxed.h"
#include "core/run/run.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/irq.h"
#include "core/timing/scheduler.h"
#include "overlay/candidates.h"
#include "overlay/host_services.h"
#include "overlay/native_call.h"
#include "overlay/overlay_log.h"
#include "overlay/switch_words.h"

namespace {

constexpr uint32_t kLowCodeEnd = 0x10000;
constexpr int32_t kContinuationRunCap = 0x2000;

// The words a shadow run changes for its duration.
struct SavedWords {
  int32_t irq_suppress, native_exec;
  int32_t phase;
  int32_t unwind;
  uint32_t current_function;
  OverlayIrqSuppressCounts irq;
};

// `candidate` is -1 outside the native half, even while the reference run is going on. `escape`
// keeps the native half's request after the executor's own word has been restored.
struct ShadowState {
  int32_t running;
  int32_t candidate = -1;  // whose native half runs now
  int32_t escape;
  uint64_t start_entries;
  SavedWords saved;
} shadow;

OverlayShadowCounters counters;
OverlayShadowSnapshot first_divergence;
OverlayDivergenceRecord records[kOverlayShadowRecordCap];
int32_t record_count;

// The input, the reference result and the native half's copy: static, so a
// shadow run allocates nothing and keeps them off the host stack.
GuestContext input, reference, scratch;

// Must run before the shadow changes the switches, or finish() would put the shadow's own values
// back.
void save_words() {
  SavedWords& w = shadow.saved;
  w.irq_suppress = overlay_switches.irq_suppress;
  w.native_exec = overlay_switches.native_exec;
  w.phase = relaxed_get(psx_exec.phase);
  w.unwind = psx_exec.shadow_escape;
  w.current_function = psx_exec_current_function;
  w.irq = overlay_irq_suppress_counts();
}

// Kept apart from restore_run_words because the switches must hold through both halves, while the
// run words are put back as soon as the native half ends.
void restore_switches() {
  overlay_switches.irq_suppress = shadow.saved.irq_suppress;
  overlay_switches.native_exec = shadow.saved.native_exec;
}

void restore_run_words() {
  psx_exec_current_function = shadow.saved.current_function;
  psx_exec_set_shadow_escape(shadow.saved.unwind);
  overlay_irq_suppress_counts_set(shadow.saved.irq);
}

// Leaves the phase alone: run_native_half puts back its own copy, and only an abort needs the
// saved one.
void finish() {
  shadow.running = 0;
  restore_switches();
}

bool ranges_contain(const OverlayCandidate& c, uint32_t physical) {
  for (int32_t r = 0; r < c.range_count; ++r) {
    // Subtracting after the lower-bound test avoids an overflow at the end of the range. A range
    // at 0x12000 of length 0x100 holds 0x120FF but not 0x12100.
    if (physical >= c.range_start[r] && physical - c.range_start[r] < c.range_length[r]) return true;
  }
  return false;
}

// Ranges that merely touch do not overlap.
bool ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b) {
  for (int32_t i = 0; i < a.range_count; ++i) {
    for (int32_t k = 0; k < b.range_count; ++k) {
      if (a.range_start[i] < b.range_start[k] + b.range_length[k] &&
          b.range_start[k] < a.range_start[i] + a.range_length[i]) {
        return true;
      }
    }
  }
  return false;
}

struct Difference {
  int32_t kind = kShadowDiffNone;
  int32_t index = 0;
  uint32_t native = 0, reference = 0;
};

template <class T>
bool differs(Difference* d, int32_t kind, int32_t index, T native, T reference) {
  // The comparison uses the full type, but the stored values are cut to 32 bits: a 64-bit cycle of
  // 0x100000005 is recorded as 5.
  if (native == reference) return false;
  *d = {kind, index, uint32_t(native), uint32_t(reference)};
  return true;
}

// `count` can stop the comparison before the end of the array, which leaves the load scoreboard's
// last byte out.
template <class T, size_t N>
bool array_differs(Difference* d, int32_t kind, const T (&native)[N], const T (&reference)[N], size_t count = N) {
  for (size_t i = 0; i < count; ++i) {
    if (differs(d, kind, int32_t(i), native[i], reference[i])) return true;
  }
  return false;
}

// The first difference in the order of the divergence kinds, the lowest index
// first within a kind. The scoreboard's last byte is a sink, not state.
Difference first_difference(const GuestContext& n, const GuestContext& r, uint64_t native_end, uint64_t reference_end) {
  // The chain of || stops at the first call that returns true, so `d` holds that one difference
  // and the order of the calls sets the priority.
  Difference d;
  (void)(differs(&d, kShadowDiffNextPc, 0, n.pc, r.pc) || array_differs(&d, kShadowDiffGpr, n.gpr, r.gpr) ||
         differs(&d, kShadowDiffHi, 0, n.hi, r.hi) || differs(&d, kShadowDiffLo, 0, n.lo, r.lo) ||
         array_differs(&d, kShadowDiffCop0, n.cop0, r.cop0) ||
         array_differs(&d, kShadowDiffGteData, n.gte_data, r.gte_data) ||
         array_differs(&d, kShadowDiffGteControl, n.gte_ctrl, r.gte_ctrl) ||
         differs(&d, kShadowDiffMuldivReady, 0, n.muldiv_ready_cycle, r.muldiv_ready_cycle) ||
         differs(&d, kShadowDiffGteReady, 0, n.gte_ready_cycle, r.gte_ready_cycle) ||
         array_differs(&d, kShadowDiffLoadWindow, n.load_delay, r.load_delay, kLoadNoTarget) ||
         differs(&d, kShadowDiffLoadCursor, 0, n.load_delay_cursor, r.load_delay_cursor) ||
         differs(&d, kShadowDiffLoadLast, 0, n.load_last_target, r.load_last_target) ||
         differs(&d, kShadowDiffLoadPending, 0, n.load_pending_target, r.load_pending_target) ||
         differs(&d, kShadowDiffLoadLatency, 0, n.load_latency, r.load_latency) ||
         differs(&d, kShadowDiffEndCycle, 0, native_end, reference_end));
  return d;
}

// What the native half left, beside its context in `scratch`.
struct NativeHalf {
  bool ran = false;
  bool replayed = false;
  bool escaped = false;
  uint64_t end_cycle = 0;
  ShadowReplayReport replay{};
};

// The native half on a copy of the input, with the reference run's accesses
// replayed and the cycle counter, the i-cache tags and the precision records
// set aside around it.
NativeHalf run_native_half(int32_t index, uint64_t start) {
  NativeHalf half;
  scratch = input;
  const bool replaying = psx_shadow_replay_begin();
  // Each step runs only if the one before it succeeded. After a refusal `ran` stays false,
  // `scratch` still holds the input, and the clean-up below runs all the same.
  if (replaying && psx_icache_shadow_swap() && psx_sched_shadow_begin(start)) {
    if (pgxp_suspend()) {
      shadow.candidate = index;
      const int32_t phase = relaxed_get(psx_exec.phase);
      // Enters the code directly, without the ring record, native stack entry and interrupt check
      // that native_call adds.
      overlay_run_native_entry(&scratch, overlay_candidates[index]);
      // A function that returned a continuation is finished by the runner.
      const uint32_t stop = input.gpr[31];
      // Goes on until the pc is 0 or the caller's return address, an escape is requested, or 8192
      // rounds have passed. The pc is zeroed before each round, so a nonzero pc afterwards is a
      // new continuation.
      for (int32_t n = 0; n < kContinuationRunCap && scratch.pc != 0 && scratch.pc != stop && !psx_exec.shadow_escape;
           ++n) {
        const uint32_t next = scratch.pc;
        scratch.pc = 0;
        relaxed_set(psx_exec.phase, kPhaseStatic);
        psx_bios_backend_run_until(&scratch, next, stop);
      }
      // Read while the candidate is still set; once it is -1, overlay_shadow_request_escape
      // refuses further requests.
      half.escaped = shadow.escape != 0;
      shadow.candidate = -1;
      relaxed_set(psx_exec.phase, phase);
      pgxp_resume();
      half.ran = true;
    }
  }
  half.end_cycle = psx_sched_shadow_end();
  psx_icache_shadow_restore();
  half.replayed = replaying && psx_shadow_replay_end(&half.replay);
  psx_icache_shadow_end();
  // Also drops the native half's escape request from the executor, so that it cannot unwind the
  // real run that goes on after the comparison.
  restore_run_words();
  return half;
}

int32_t records_of(uint32_t pc) {
  int32_t n = 0;
  for (int32_t i = 0; i < record_count; ++i) n += records[i].pc == pc;
  return n;
}

void note_divergence(int32_t index, const Difference& d, const NativeHalf& half, uint64_t start, uint64_t reference_end) {
  OverlayCandidate& c = overlay_candidates[index];
  c.diff_passes = 0;
  // This flag is what makes the switch turn the candidate down from now on; an escape blacklists
  // it as well.
  c.withheld = 1;
  ++counters.divergences;
  if (half.escaped) {
    overlay_candidate_blacklist(index);
    overlay_log("blacklist shadow scheduler divergence 0x%08X", c.pc);
  }
  if (!first_divergence.captured) {
    OverlayShadowSnapshot& s = first_divergence;
    s.captured = 1;
    s.pc = c.pc;
    std::copy(std::begin(scratch.gpr), std::end(scratch.gpr), s.native);
    std::copy(std::begin(reference.gpr), std::end(reference.gpr), s.reference);
    s.hi_native = scratch.hi;
    s.hi_reference = reference.hi;
    s.lo_native = scratch.lo;
    s.lo_reference = reference.lo;
  }
  // Limits the records to 512 in all and 16 for one pc, so a single bad function cannot fill the
  // table. The divergence counter above goes on past both limits.
  if (record_count == kOverlayShadowRecordCap || records_of(c.pc) >= kOverlayShadowRecordsPerPc) return;
  const ShadowReplayReport& t = half.replay;
  // Cycles are stored relative to the start: a start at 1000 and an end at 1250 give 250. A native
  // half that did not run gets 0.
  records[record_count++] = {
      counters.shadow_calls, c.pc, d.kind, d.index,
      half.ran ? int64_t(half.end_cycle - start) : 0, int64_t(reference_end - start),
      t.trace_ops, t.replay_ops, t.mismatch_kind, t.pc, t.address, t.expected, t.actual,
      d.kind == kShadowDiffGpr ? d.index : -1, d.native, d.reference,
      scratch.hi != reference.hi, scratch.lo != reference.lo, -1, 0, 0};
}

}  // namespace

bool overlay_diff_selects(int32_t index, uint32_t physical) {
  // Code below 0x10000 is not compared, and a call inside a running shadow does not start another
  // one.
  if (physical < kLowCodeEnd || shadow.running) return false;
  const OverlayCandidate& c = overlay_candidates[index];
  const uint32_t wanted = overlay_switches.diff_address & 0x1FFFFFFF;
  // With no address set, a candidate is compared until it has 32 passes and then runs natively. A
  // set address has no such limit.
  if (overlay_switches.diff_address == 0) return c.diff_passes < kOverlayDiffPassesCap;
  if (c.pc == wanted || ranges_contain(c, wanted)) return true;
  // Also selects a candidate that shares code with another one starting at the wanted address.
  for (int32_t i = overlay_candidate_first(wanted); i >= 0; i = overlay_candidates[i].next) {
    if (overlay_candidates[i].pc == wanted && ranges_overlap(c, overlay_candidates[i])) return true;
  }
  return false;
}

int32_t overlay_shadow_run(GuestContext* ctx, uint32_t pc, int32_t index) {
  // Inside an exception nothing is compared; the 0 sends the call to the interpreter, and the
  // native code does not run either.
  if (psx_irq_in_exception()) {
    ++counters.interior_gated;
    return 0;
  }
  shadow.running = 1;
  shadow.start_entries = psx_irq_exception_seq();
  save_words();
  overlay_switches.irq_suppress = 1;
  overlay_switches.native_exec = 0;  // nested dispatches stay interpreted
  shadow.escape = 0;
  input = *ctx;
  const uint64_t start = psx_sched_now();

  // The reference run is the real one.
  const bool traced = psx_icache_shadow_save() && psx_shadow_trace_begin();
  // Runs even if tracing could not start, since this is the guest's real call. The return address
  // comes from the copied input because the run changes the live registers.
  psx_exec_dispatch(ctx, pc, input.gpr[31]);
  uint32_t device_touches = 0;
  const bool clean = traced && psx_shadow_trace_end(nullptr, &device_touches);
  ++counters.shadow_calls;
  reference = *ctx;
  const uint64_t reference_end = psx_sched_now();
  // A run that touched a device or was not fully traced cannot be replayed, so the native half is
  // left out. The call itself is done, hence the 1, and the candidate gains no pass.
  if (!clean || device_touches != 0) {
    ++counters.skipped_device;
    psx_icache_shadow_end();
    finish();
    return 1;
  }

  const NativeHalf half = run_native_half(index, start);
  Difference d;
  if (!half.ran || !half.replayed) {
    d.kind = kShadowDiffReplay;
  } else {
    d = first_difference(scratch, reference, half.end_cycle, reference_end);
    // An escape counts as the difference only when everything else agreed; otherwise the first
    // real difference is kept.
    if (d.kind == kShadowDiffNone && half.escaped) d.kind = kShadowDiffEscape;
  }
  OverlayCandidate& c = overlay_candidates[index];
  if (d.kind == kShadowDiffNone) {
    // The 32nd pass is the last one counted, and overlay_diff_selects stops choosing the candidate
    // from then on unless an address is set.
    if (c.diff_passes < kOverlayDiffPassesCap) ++c.diff_passes;
  } else {
    note_divergence(index, d, half, start, reference_end);
  }
  finish();
  return 1;
}

// Outside the native half this does nothing, so the reference run is not unwound by it.
int32_t overlay_shadow_request_escape() {
  if (shadow.candidate < 0) return 0;
  shadow.escape = 1;
  psx_exec_set_shadow_escape(1);
  return 1;
}

void overlay_shadow_abort() {
  if (!shadow.running) return;
  const bool native = shadow.candidate >= 0;
  // Only an escape from the native half counts against the candidate. If the reference run was
  // left, the candidate stays as it was and can be compared again.
  if (native) {
    overlay_candidates[shadow.candidate].diff_passes = 0;
    overlay_candidates[shadow.candidate].withheld = 1;
  }
  // The unwinding may have left either half, so the set-aside state of both is ended here, as the
  // normal path was skipped.
  pgxp_resume();
  psx_sched_shadow_end();
  psx_icache_shadow_end();
  psx_shadow_trace_reset();
  ++counters.escapes;
  if (native) ++counters.escapes_native;
  relaxed_set(psx_exec.phase, shadow.saved.phase);
  restore_run_words();
  shadow.candidate = -1;
  finish();
}

void overlay_shadow_abort_if_left(uint64_t exception_entries) {
  // With an argument of 5, a shadow begun at count 5 is aborted, while one begun at count 4
  // started earlier and goes on.
  if (shadow.running && shadow.start_entries >= exception_entries) overlay_shadow_abort();
}

int32_t overlay_in_shadow() { return shadow.running; }
int32_t overlay_shadow_candidate() { return shadow.candidate; }
void overlay_shadow_count_interior_gated() { ++counters.interior_gated; }

// Any nonzero flag is stored as 1, and the stored value is returned.
int32_t overlay_set_diff_mode(int32_t flag) { return overlay_switches.diff_mode = flag != 0; }

const OverlayShadowCounters& overlay_shadow_counts() { return counters; }

void overlay_shadow_counters(uint64_t* calls, uint64_t* divergences, uint32_t* captured_pc) {
  if (calls) *calls = counters.shadow_calls;
  if (divergences) *divergences = counters.divergences;
  if (captured_pc) *captured_pc = first_divergence.captured ? first_divergence.pc : 0;
}

const OverlayDivergenceRecord* overlay_shadow_records(int32_t* count) {
  *count = record_count;
  return records;
}

const OverlayShadowSnapshot& overlay_shadow_snapshot() { return first_divergence; }
