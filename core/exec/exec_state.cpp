// The dispatcher's mode words, the interpreter's pending load slot and stop
// report, and the statistics the diagnostics read.
#include <cstring>

#include "core/exec/exec.h"
#include "core/relaxed.h"

// Defines the shared words of execution and the small functions that keep derived state in step
// with them. The pending load slot and its bit in the before-work word change together here:
// commit and clear drop the bit, restore sets it from the slot, and a save leaves both alone. Code
// that writes the slot directly has to keep the bit itself.
ExecModeWords psx_exec = {};
InterpPendingLoad psx_interp_pending_load = {};
uint32_t psx_interp_before_work = 0;
InterpStopReport psx_interp_stop = {};
ExecStats psx_exec_stats = {};
ExecMidblockRecord psx_exec_midblock = {};
InsnFreezeWatch psx_exec_freeze = {};
uint32_t psx_exec_current_function = 0;
uint32_t psx_exec_callret_lo = 0;
uint32_t psx_exec_callret_hi = 0;

namespace {
// The single instruction-log record; nothing writes it in this system.
struct InsnLogRecord {
  uint64_t seq;
  uint32_t kind;
  uint32_t value;
  uint32_t frame;
  uint8_t aux;
};
InsnLogRecord insn_log;
}  // namespace

int32_t psx_exec_interp_active() { return psx_exec.interp_active; }
uint32_t psx_exec_phase() { return uint32_t(relaxed_get(psx_exec.phase)); }

void psx_exec_guest_span(uint32_t* lo, uint32_t* hi) {
  if (lo) *lo = psx_exec.span_lo;
  if (hi) *hi = psx_exec.span_hi;
}

void psx_exec_set_guest_span(uint32_t lo, uint32_t hi) {
  psx_exec.span_lo = lo;
  psx_exec.span_hi = hi;
  // Runs after both bounds are stored, so that the recomputation does not see half of the new
  // span.
  psx_exec_plain_road_changed();
}

void psx_interp_pending_load_commit(GuestContext* ctx) {
  InterpPendingLoad& slot = psx_interp_pending_load;
  if (!slot.pending) return;
  slot.pending = 0;
  slot.expired = 0;
  psx_interp_set_before_work(kBeforePendingLoad, false);
  // The mask keeps the index within the 32 registers; a reg of 32 would become 0, which the next
  // line zeroes again.
  if (slot.reg != 0) ctx->gpr[slot.reg & 31] = uint32_t(slot.value);
  ctx->gpr[0] = 0;
}

void psx_interp_pending_load_commit_into(uint32_t regs[32]) {
  InterpPendingLoad& slot = psx_interp_pending_load;
  // With a null array the load stays pending instead of being lost.
  if (!slot.pending || !regs) return;
  slot.pending = 0;
  slot.expired = 0;
  psx_interp_set_before_work(kBeforePendingLoad, false);
  if (slot.reg != 0) regs[slot.reg & 31] = uint32_t(slot.value);
  regs[0] = 0;
}

void psx_interp_pending_load_save(InterpPendingLoad* out) {
  if (out) *out = psx_interp_pending_load;
}

void psx_interp_pending_load_restore(const InterpPendingLoad* in) {
  if (!in) return;
  psx_interp_pending_load = *in;
  psx_interp_set_before_work(kBeforePendingLoad, in->pending != 0);
}

void psx_interp_pending_load_clear() {
  psx_interp_pending_load = {};
  psx_interp_set_before_work(kBeforePendingLoad, false);
}

uint64_t psx_exec_reset_irq_gap() {
  // Moves the mark up to the running total instead of clearing the total: at 5000 instructions the
  // mark becomes 5000 and the gap 0.
  psx_exec_stats.check_mark = psx_exec_stats.dirty_ram_insns;
  psx_exec_stats.dirty_entry_polls = 0;
  return psx_exec_stats.dirty_ram_insns;
}

void psx_exec_insn_log_record(uint32_t kind, uint32_t value, uint8_t aux) {
  if (psx_exec_freeze.frozen) return;
  insn_log = {psx_exec_freeze.insn_log_seq++, kind, value, psx_trace_frame(), uint8_t(aux + 200)};
}

// Equal bounds make an empty window, so the initial 0 and 0 mean off.
int32_t psx_exec_callret_watch_active() { return psx_exec_callret_hi > psx_exec_callret_lo; }

int32_t psx_host_profile_supported() { return 0; }
uint64_t psx_host_profile_seq() { return 0; }
uint64_t psx_host_profile_unbinned() { return 0; }
int32_t psx_host_profile_sample(uint32_t, void*) { return 0; }
