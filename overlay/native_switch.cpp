/*
 * Decides whether a guest call target can run as native code, and runs it on the guest context; a
 * result of 0 leaves the call to the interpreter. A target passes through a cache of earlier
 * misses, the candidate lookup, a possible load from the cache and the shadow comparison before
 * native_call enters the code. Bumping either generation counter drops the cached misses. The
 * native stack, the in-progress pc and the pending flush follow the running calls, so they have to
 * be reset when a longjmp abandons those calls.
 */
#include "core/exec/exec.h"
#include "core/hooks/overlay.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/run/guest_context.h"
#include "core/run/translated_calls.h"
#include "recompiled/module_tables.h"
#include "core/timing/irq_words.h"
#include "core/timing/scheduler.h"
#include "overlay/candidates.h"
#include "overlay/cache_index.h"
#include "overlay/fingerprint.h"
#include "overlay/host_services.h"
#include "overlay/native_call.h"
#include "overlay/overlay_log.h"
#include "overlay/shadow.h"
#include "overlay/switch_words.h"

OverlaySwitchCounters overlay_switch_counters;

namespace {

constexpr uint32_t kDecisionSlots = 16384;
// A remembered miss: this pc had no native code while the other three words had these values. A
// change in any of them makes the record stale without touching the table.
struct Decision {
  uint32_t pc, code_dirty, decision_generation, load_generation;
};
Decision decisions[kDecisionSlots];
uint32_t decision_generation = 1;
uint32_t load_generation = 1;

int32_t native_stack[kOverlayNativeStackCap];
int32_t native_depth;
std::atomic<uint32_t> in_progress_pc;

OverlayNativeRingRecord native_ring[kOverlayNativeRingSize];
uint64_t native_sequence;

void clear_decisions() {
  for (Decision& d : decisions) d = {};
}

// Direct-mapped by the low 16 address bits: 0x80012340 gives 0x2340 / 4 = slot 2256. Addresses 64
// KiB apart share a slot and the later one overwrites the earlier, which is why the record keeps
// the full pc.
Decision& decision_of(uint32_t pc) { return decisions[(pc & 0xFFFC) / 4]; }

// An empty slot cannot match, even for pc 0, because its generations are 0 and the live counters
// skip that value.
bool decision_cached(uint32_t pc) {
  const Decision& d = decision_of(pc);
  return d.pc == pc && d.code_dirty == psx_mem_code_dirty_generation() &&
         d.decision_generation == decision_generation && d.load_generation == load_generation;
}

void remember_no_native(uint32_t pc) {
  decision_of(pc) = {pc, psx_mem_code_dirty_generation(), decision_generation, load_generation};
}

// Only addresses in this area use the miss cache and ask for a load in try_call; elsewhere a call
// is looked up afresh each time.
bool overlay_area(uint32_t physical) {
  return physical < 0x10000 || physical >= psx_overlay_region_floor || psx_mem_must_interpret(physical);
}

bool segment_supported(uint32_t segment) { return segment == 0 || segment == 0x80000000 || segment == 0xA0000000; }

// The first valid, not blacklisted candidate of the segment at the entry, or -1.
int32_t valid_at_entry(uint32_t segment, uint32_t physical) {
  // Several candidates can start at one address, so the chain is walked on past those that fail.
  // The validity check comes last, after the two cheap field tests.
  for (int32_t i = overlay_candidate_first(physical); i >= 0; i = overlay_candidates[i].next) {
    const OverlayCandidate& c = overlay_candidates[i];
    if (c.segment != segment || c.state == kCandidateBlacklisted) continue;
    if (overlay_candidate_valid(i)) return i;
  }
  return -1;
}

// Inline here: the native hit path is the switch's hottest.
[[gnu::always_inline]] inline void run_native_entry(GuestContext* ctx, const OverlayCandidate& c) {
  const int32_t saved_phase = relaxed_get(psx_exec.phase);
  const OverlayFlushCyclesFn saved_flush = overlay_pending_flush;
  if (saved_flush) saved_flush();  // the caller's module flushes before another module's code runs
  // An owner outside the module table has no flush hook, so nothing is pending while its code
  // runs.
  overlay_pending_flush = c.owner < uint32_t(kOverlayMaxModules) ? overlay_flush_hooks[c.owner] : nullptr;
  relaxed_set(psx_exec.phase, kPhaseNative);
  c.native_entry(ctx);
  // The word is read again here, since an escape taken during the call may already have flushed
  // and cleared it.
  if (overlay_pending_flush) overlay_pending_flush();
  relaxed_set(psx_exec.phase, saved_phase);
  overlay_pending_flush = saved_flush;
}

void native_call(GuestContext* ctx, int32_t index) {
  OverlayCandidate& c = overlay_candidates[index];
  OverlaySwitchCounters& k = overlay_switch_counters;
  // The slot is chosen before the sequence number rises, so record 1 lies in slot 0. The returned
  // flag stays 0 for a call that a longjmp leaves.
  OverlayNativeRingRecord& record = native_ring[native_sequence % kOverlayNativeRingSize];
  record = {c.pc, c.expected_crc, psx_trace_frame(), ++native_sequence, 0};
  ++k.calls_total;
  const uint32_t saved_pc = relaxed_get(in_progress_pc);
  relaxed_set(in_progress_pc, c.pc);
  // At the cap the call still runs, only without a stack entry; `pushed` keeps the pop below from
  // removing an outer call's entry.
  const bool pushed = native_depth < kOverlayNativeStackCap;
  if (pushed) native_stack[native_depth++] = index;
  ++k.dispatch_native;

  run_native_entry(ctx, c);

  OverlaySwitches& s = overlay_switches;
  // Interrupts are serviced while this call is still on the native stack and in progress. With a
  // budget of 500 and the last check at cycle 1000, a return at 1400 skips the check and one at
  // 1500 makes it; a budget of 0 checks after each call. A shadow run makes no check.
  if (s.post_pump && !overlay_in_shadow()) {
    const uint64_t now = psx_sched_now();
    if (s.irq_budget == 0 || s.last_check_cycle == kOverlayNoCheckYet || now - s.last_check_cycle >= s.irq_budget) {
      if (s.irq_budget != 0) s.last_check_cycle = now;
      if (ctx->pc != 0) {
        psx_irq_service_at(ctx, ctx->pc);
      } else {
        psx_irq_service(ctx);
      }
    }
  }
  if (pushed && native_depth > 0) --native_depth;
  record.returned = 1;
  relaxed_set(in_progress_pc, saved_pc);
}

// The call and a bail-out.
int32_t call_counting_bail(GuestContext* ctx, int32_t index) {
  OverlaySwitchCounters& k = overlay_switch_counters;
  native_call(ctx, index);
  if (overlay_bail_take()) {
    // native_call has already counted the call as native, so a bail-out takes that back; the 0
    // then makes counted() book it as an interpreter fallback.
    --k.dispatch_native;
    return 0;
  }
  return 1;
}

// An entry call, or with kResume a call into the function's middle at
// `resume`: the native-off and block-list checks, the call, a bail-out.
template <bool kResume>
int32_t run_candidate(GuestContext* ctx, int32_t index, uint32_t resume) {
  OverlaySwitchCounters& k = overlay_switch_counters;
  if (!overlay_switches.native_exec || overlay_native_block_hit(overlay_candidates[index].pc) ||
      (kResume && overlay_native_block_hit(resume))) {
    ++k.would_run;
    return 0;
  }
  // Set only after the checks, so that a refused call leaves the context as it was for the
  // interpreter.
  if constexpr (kResume) ctx->pc = resume;
  return call_counting_bail(ctx, index);
}

// A call into a function's middle: the shadow's own native half goes on at
// once; a function selected for comparison cannot be compared from there.
int32_t resume_candidate(GuestContext* ctx, int32_t index, uint32_t pc, uint32_t physical) {
  if (overlay_candidates[index].withheld) return 0;
  // The shadow run has native_exec switched off, so run_candidate would refuse its own native half
  // here.
  if (index == overlay_shadow_candidate()) {
    ctx->pc = pc;
    return call_counting_bail(ctx, index);
  }
  if (overlay_switches.diff_mode && overlay_diff_selects(index, physical)) {
    overlay_shadow_count_interior_gated();
    return 0;
  }
  return run_candidate<true>(ctx, index, pc);
}

// Splits 0x80012340 into segment 0x80000000 and physical 0x00012340 and looks both up. The loop
// makes at most two passes: the second follows a successful load, which may have brought a
// candidate for this entry.
int32_t try_call(GuestContext* ctx, uint32_t pc) {
  const uint32_t physical = pc & 0x1FFFFFFF;
  const uint32_t segment = pc & 0xE0000000;
  if (!segment_supported(segment)) return 0;
  const bool area = overlay_area(physical);
  if (area && decision_cached(pc)) return 0;  // the hot miss: one compare of four words
  bool first_pass = true;
  for (;;) {
    const int32_t index = valid_at_entry(segment, physical);
    if (index >= 0) {
      if (overlay_candidates[index].withheld) return 0;
      if (overlay_switches.diff_mode && overlay_diff_selects(index, physical)) {
        return overlay_shadow_run(ctx, pc, index);
      }
      return run_candidate<false>(ctx, index, 0);
    }
    // Continuation-passing modules may be entered in a function's middle. A
    // candidate whose code holds pc spares the load, unless it is withheld
    // and a shard of its own starts exactly here.
    const int32_t inner = rec_cps_mode ? overlay_lazy_find(segment, physical) : -1;
    const bool covered = inner >= 0 && (!overlay_candidates[inner].withheld ||
                                        !overlay_indexed_entry_exists(segment, physical));
    if (first_pass && area && !covered) {
      first_pass = false;
      if (overlay_lazy_load(segment, physical)) continue;
    }
    if (inner >= 0) return resume_candidate(ctx, inner, pc, physical);
    break;
  }
  // Reached only when nothing was found at the entry or around it. Withheld, blocked and
  // bailed-out calls return earlier and are not remembered as misses.
  if (area) remember_no_native(pc);
  return 0;
}

int32_t counted(uint32_t pc, int32_t result) {
  OverlaySwitchCounters& k = overlay_switch_counters;
  const uint32_t segment = pc & 0xE0000000;
  // Calls through 0x80000000 are left out of the two segment counters; the fallback counter below
  // takes in calls of every segment.
  if (segment != 0x80000000) ++(result ? k.segment_native : k.segment_alias_interp);
  if (!result) ++k.dispatch_interp_fallback;
  return result;
}

}  // namespace

int32_t overlay_native_try_call(GuestContext* ctx, uint32_t pc) {
  if (!overlay_switches.active) return 0;
  return counted(pc, try_call(ctx, pc));
}

// The interpreter asks only where an indexed entry or a known candidate starts exactly at pc, so
// other addresses are turned away before any load is tried.
int32_t overlay_interp_try_native(GuestContext* ctx, uint32_t pc) {
  const OverlaySwitches& s = overlay_switches;
  if (!s.active || !s.native_exec) return 0;
  const uint32_t segment = pc & 0xE0000000;
  const uint32_t physical = pc & 0x1FFFFFFF;
  if (!segment_supported(segment)) return 0;
  bool entry = overlay_indexed_entry_exists(segment, physical);
  for (int32_t i = overlay_candidate_first(physical); i >= 0 && !entry; i = overlay_candidates[i].next) {
    entry = overlay_candidates[i].segment == segment;
  }
  if (!entry) return 0;
  const bool logged = overlay_fp_log_enabled();
  OverlayFpSnapshot before;
  if (logged) overlay_fp_snapshot(&before, ctx);
  // Held for the length of the call. A longjmp out of it skips the decrement, and
  // overlay_escape_flush_now sets the depth back to 0.
  if (s.unit_defer) ++overlay_unit_depth;
  const int32_t result = overlay_native_try_call(ctx, pc);
  if (s.unit_defer) --overlay_unit_depth;
  if (logged && result) overlay_fp_log_push(pc, &before, ctx, 1);
  return result;
}

void overlay_run_native_entry(GuestContext* ctx, const OverlayCandidate& c) { run_native_entry(ctx, c); }

int32_t overlay_pc_has_candidate(uint32_t pc) {
  return overlay_switches.active && overlay_start_bit(pc & 0x1FFFFFFF);
}

// Looks only at candidates on the native stack, that is, code that is running while it is being
// overwritten.
void overlay_blacklist_self_mod(uint32_t address, uint32_t length) {
  const uint32_t physical = address & 0x1FFFFFFF;
  for (int32_t d = 0; d < native_depth; ++d) {
    OverlayCandidate& c = overlay_candidates[native_stack[d]];
    if (c.state == kCandidateBlacklisted) continue;
    bool overlaps = false;
    for (int32_t r = 0; r < c.range_count && !overlaps; ++r) {
      // Half-open ranges: for code at 0x12000 of length 0x100, a 4-byte write at 0x120FC overlaps
      // and one at 0x12100 does not.
      overlaps = physical < c.range_start[r] + c.range_length[r] && c.range_start[r] < physical + length;
    }
    if (!overlaps) continue;
    ++overlay_candidate_counters.blacklistings;
    overlay_candidate_blacklist(native_stack[d]);
    OverlaySwitchCounters& k = overlay_switch_counters;
    k.last_write_pc = last_store_pc;
    k.last_write_address = address;
    k.last_write_size = length;
    overlay_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.pc, address);
  }
}

void overlay_decision_cache_invalidate() {
  // On wrap-around the table is cleared, since records from the first use of generation 1 would
  // otherwise match again. Starting at 1 keeps 0 for empty slots.
  if (++decision_generation == 0) {
    clear_decisions();
    decision_generation = 1;
  }
}

void overlay_load_generation_bump() {
  if (++load_generation == 0) {
    clear_decisions();
    load_generation = 1;
  }
}

namespace {

void flush_pending() {
  if (OverlayFlushCyclesFn flush = overlay_pending_flush) {
    // Cleared before the call, so the same flush cannot be run a second time from here.
    overlay_pending_flush = nullptr;
    flush();
  }
}

}  // namespace

void overlay_escape_flush(uint64_t exception_entries) {
  // The flush comes first, while a running shadow still has its own cycle counter in place.
  flush_pending();
  overlay_shadow_abort_if_left(exception_entries);
}

void overlay_escape_flush_now() {
  flush_pending();
  overlay_shadow_abort();
  // Back at the top-level loop no native call is running: the frames a
  // longjmp abandoned never popped their entries or lowered the call-unit
  // depth, which would defer every later interrupt check from native code.
  native_depth = 0;
  overlay_unit_depth = 0;
  relaxed_set(in_progress_pc, 0u);
}

uint32_t overlay_native_in_progress() { return relaxed_get(in_progress_pc); }

void overlay_native_stack_get(int32_t* depth, uint32_t* in_progress) {
  if (depth) *depth = native_depth;
  if (in_progress) *in_progress = relaxed_get(in_progress_pc);
}

// Restores values read by overlay_native_stack_get. The entries themselves are not rewritten, so
// the depth must be one whose entries are still in place; a depth out of range is ignored, but the
// pc is stored all the same.
void overlay_native_stack_set(int32_t depth, uint32_t in_progress) {
  if (depth >= 0 && depth <= kOverlayNativeStackCap) native_depth = depth;
  relaxed_set(in_progress_pc, in_progress);
}

int32_t overlay_call_unit_depth() { return overlay_unit_depth; }

// The newest record is at (sequence - 1) modulo the ring size; a sequence of 0 means that no call
// was made yet.
const OverlayNativeRingRecord* overlay_native_ring(uint64_t* sequence) {
  *sequence = native_sequence;
  return native_ring;
}
