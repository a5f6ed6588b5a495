// The function-entry hook run before every top-level dispatch: mod RAM plan,
// text translation, entry and stack-change rings, parity trace, stall pairs,
// the entry trigger and the optional function trace.
#include <cctype>
#include <cstdlib>

#include "core/exec/exec.h"
#include "core/exec/fntrace_hook.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/mods.h"
#include "core/mem/mem.h"
#include "core/run/bios_dispatch_words.h"
#include "core/run/run.h"
#include "platform/platform.h"

// Does the work owed at a guest function entry. The path with mods applies the RAM plan, appends
// to the entry ring and then shares its remaining steps with the path without mods: stack-jump
// check, diagnostics, entry trigger and, last, the optional register trace. Arming only edits a
// list and raises a work bit; the next entry that takes the full steps decides whether that bit
// stays.
uint64_t psx_host_frame_counter = 0;
// The trace bit starts set, so that the first entry takes the full path and reads the environment
// switch there.
FnEntryWords psx_fntrace_entry_words{.work = kFnEntryWorkTrace};

namespace {

constexpr uint32_t kMaxArmed = 32;

struct FnTraceState {
  StackChangeRecord stack_changes[kStackChangeRecords];
  uint64_t stack_seq;
  uint32_t armed[kMaxArmed];
  uint32_t armed_count;
  bool armed_all;
  uint64_t trace_seq;
};
FnTraceState state;
FnEntryWords& entry_words = psx_fntrace_entry_words;
// Large, but only the pages a trace writes are ever touched.
FnTraceRecord trace_ring[kFnTraceRecords];

bool trace_all_from_env() {
  static constinit VarnlodeV4::EnvSwitch all{"PSX_FNTRACE_ALL", EnvSwitchStyle::default_off};
  return all.enabled();
}

// A diagnostic: the guest-chosen pointer is read without touching devices.
uint32_t current_tcb() {
  // Follows two levels: the word at 0x108 is a pointer, and the word it points to is the result. A
  // zero pointer gives 0.
  uint32_t pointer = 0, tcb = 0;
  psx_mem_peek32(0x108, &pointer);
  if (pointer) psx_mem_peek32(pointer, &tcb);
  return tcb;
}

bool armed_exactly(uint32_t pc) {
  for (uint32_t i = 0; i < state.armed_count; ++i) {
    if (state.armed[i] == pc) return true;
  }
  return false;
}

void append_trace(GuestContext* ctx, uint32_t pc) {
  const uint32_t* r = ctx->gpr;
  // The mask picks the slot, which needs a power-of-two ring size: record 4194304 lands in slot 0
  // again, over the oldest one.
  trace_ring[state.trace_seq++ & (kFnTraceRecords - 1)] = {psx_trace_frame(), pc, r[31], r[4], r[5], r[6], r[7], r[19], r[29]};
}

bool separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; }

}  // namespace

uint32_t psx_trace_frame() { return uint32_t(psx_host_frame_counter); }
uint64_t psx_trace_cycle() { return psx_sched_now(); }

uint32_t psx_fntrace_read_word(GuestContext* ctx, uint32_t address) { return ctx->read32(address); }

namespace {

[[gnu::noinline]] void note_stack_change(uint32_t pc, uint32_t ra, uint32_t sp) {
  // Zero means that no stack pointer has been noted yet, so the first one is stored without a
  // record.
  if (entry_words.last_sp != 0) {
    state.stack_changes[state.stack_seq & (kStackChangeRecords - 1)] = {
        state.stack_seq, psx_sched_now(), entry_words.last_sp, sp, pc, ra, current_tcb(), psx_trace_frame()};
    ++state.stack_seq;
  }
  entry_words.last_sp = sp;
}

[[gnu::noinline]] void note_stall_pair(uint32_t pc, uint32_t ra, uint32_t sp) {
  // Takes over the current count, so that the same escape is not reported again at the next entry.
  entry_words.last_escape_count = rec_bios_dispatch_counters.bail_flattened;
  diagnostics_hooks.diag_stall_pair_note(last_function_key, sp, pc, ra);
}

bool traced(uint32_t pc) {
  const bool all = trace_all_from_env();
  // Settles the bit that arming raised: it stays while anything can be traced and drops otherwise,
  // which lets later entries take the short path.
  psx_fntrace_set_entry_work(kFnEntryWorkTrace, all || state.armed_all || state.armed_count != 0);
  return all || state.armed_all || armed_exactly(pc);
}

// The steps after the entry ring, in order.
template <bool kWithMods>
void finish_entry(GuestContext* ctx, uint32_t pc, uint32_t ra, uint32_t sp) {
  // True when the upper 16 bits differ: 0x801FFF00 against 0x8008F000 gives 0x00170F00. Smaller
  // moves leave last_sp as it was, which is harmless because only its upper half decides. A small
  // step across a 64 KiB boundary counts as well.
  if ((sp ^ entry_words.last_sp) > 0xFFFF) note_stack_change(pc, ra, sp);
  if (kWithMods) mods_hooks.xlate_on_function_entry(ctx, pc);
  if (diag_parity_trace_on) diagnostics_hooks.diag_parity_record(0, pc, ra, sp, pc, psx_fntrace_read_word, ctx);
  if (rec_bios_dispatch_counters.bail_flattened != entry_words.last_escape_count) note_stall_pair(pc, ra, sp);
  psx_exec_entry_trigger_check(ctx, pc);
  // Sampled before the vector test below, so that the entry that causes the freeze still gets its
  // own trace record.
  uint32_t frozen = psx_exec_freeze.frozen;
  if ((pc & 0x1FFFFFFF) < kFnEntryVectorEnd) psx_exec_freeze.frozen = 1;
  // traced comes first because it also refreshes the work bit, which has to happen even while
  // frozen.
  if (traced(pc) && !frozen) append_trace(ctx, pc);
}

}  // namespace

void psx_fntrace_entry_with_mods(GuestContext* ctx, uint32_t pc) {
  mods_hooks.mod_apply_ram_plan(pc);
  uint32_t ra = ctx->gpr[31];
  uint32_t sp = ctx->gpr[29];
  psx_fntrace_append_entry(pc, ra, sp);
  finish_entry<true>(ctx, pc, ra, sp);
}

void psx_fntrace_finish_entry(GuestContext* ctx, uint32_t pc, uint32_t ra, uint32_t sp) {
  finish_entry<false>(ctx, pc, ra, sp);
}

void psx_fntrace_hook(GuestContext* ctx, uint32_t pc) { psx_fntrace_hook_inline(ctx, pc); }

void psx_fntrace_set_entry_work(uint32_t bit, bool on) {
  entry_words.work = on ? entry_words.work | bit : entry_words.work & ~bit;
  // Marked from the whole word, not from this bit: dropping the trigger bit keeps the mark while
  // the parity bit is set.
  psx_exec_quiet_off_mark(kQuietOffEntryWork, entry_words.work != 0);
}

void psx_fntrace_arm(uint32_t address) {
  psx_fntrace_set_entry_work(kFnEntryWorkTrace, true);
  if (address == 0xFFFFFFFF) {
    state.armed_all = true;
  } else if (address == 0) {
    psx_fntrace_armed_clear();
  } else if (!armed_exactly(address) && state.armed_count < kMaxArmed) {
    state.armed[state.armed_count++] = address;
  }
}

void psx_fntrace_armed_clear() {
  // Raised even though the list becomes empty, since the environment switch may still ask for a
  // trace; the next full entry decides.
  psx_fntrace_set_entry_work(kFnEntryWorkTrace, true);
  state.armed_count = 0;
  state.armed_all = false;
}

uint32_t psx_fntrace_armed_count() { return state.armed_count; }
uint32_t psx_fntrace_armed_get(uint32_t index) { return index < state.armed_count ? state.armed[index] : 0; }

void psx_fntrace_arm_from_env(const char* variable) {
  const char* text = variable ? platform_env_text(variable) : nullptr;
  if (!text) return;
  const char* p = text;
  while (*p) {
    if (separator(*p)) {
      ++p;
      continue;
    }
    // Accepts the word only as a whole token, in either case. The tests stop at the first
    // mismatch, so they do not read past the terminator.
    if (std::tolower(p[0]) == 'a' && std::tolower(p[1]) == 'l' && std::tolower(p[2]) == 'l' &&
        (p[3] == 0 || separator(p[3]))) {
      state.armed_all = true;
      psx_fntrace_set_entry_work(kFnEntryWorkTrace, true);
      p += 3;
      continue;
    }
    char* end = nullptr;
    // Base 0 takes the radix from the prefix: 0x10 is 16, 010 is 8 and 10 is ten, so hexadecimal
    // addresses need 0x. The digit test rejects signs. A token of 0 clears what earlier tokens
    // armed.
    unsigned long value = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtoul(p, &end, 0) : 0;
    if (end && end != p && (*end == 0 || separator(*end))) {
      psx_fntrace_arm(uint32_t(value));
      p = end;
      continue;
    }
    while (*p && !separator(*p)) ++p;
  }
}

// Only the counter restarts; old records stay in the ring, so readers must go by the sequence
// number.
void psx_fntrace_clear() { state.trace_seq = 0; }

const FnEntryRecord* psx_fntrace_entry_ring(uint64_t* seq) {
  if (seq) *seq = entry_words.entry_seq;
  return entry_words.entries;
}

const StackChangeRecord* psx_fntrace_stack_ring(uint64_t* seq) {
  if (seq) *seq = state.stack_seq;
  return state.stack_changes;
}

const FnTraceRecord* psx_fntrace_ring(uint64_t* seq) {
  if (seq) *seq = state.trace_seq;
  return trace_ring;
}
