// Guest thread control blocks as the kernel lays them out in guest RAM: the
// two context copies, the small accessors, the context ring and the choice
// between the deterministic and the fiber-based thread switch.
#include <cstdio>

#include "core/exec/exec.h"
#include "core/hooks/debug.h"
#include "core/run/run.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kProcessBlockPointer = 0x108;
constexpr uint32_t kTcbTableBase = 0x110;
constexpr uint32_t kTcbTableSize = 0x114;
// The general registers lie at 8 + 4 * n, so register 31 is at 132 and the resume PC follows it at
// 136.
constexpr uint32_t kTcbResumePc = 136;
constexpr uint32_t kTcbHi = 140;
constexpr uint32_t kTcbLo = 144;
constexpr uint32_t kTcbSr = 148;
constexpr uint32_t kTcbCause = 152;
// Left out of both copies: restore_context_from_tcb puts the resume PC in this register instead.
constexpr int kK0 = 26;

TcbContextRecord ring[kTcbContextRecords];
// Counts the records ever made, not the ring's fill. The next record goes to ring_seq &
// (kTcbContextRecords - 1), which needs a ring length that is a power of two.
uint64_t ring_seq = 0;

int32_t scheduler_default = 1;
// Negative until the first psx_hle_scheduler_enabled call, then the fixed answer.
int32_t scheduler_decision = -1;

uint32_t reg_slot(uint32_t tcb, int n) { return tcb + 8 + 4 * uint32_t(n); }

void note(GuestContext* ctx, uint8_t op, uint32_t tcb, uint32_t resume_pc) {
  ring[ring_seq & (kTcbContextRecords - 1)] = {uint32_t(ring_seq),    psx_trace_frame(), op,
                                               tcb,                   resume_pc,         ctx->gpr[29],
                                               ctx->gpr[31],          ctx->cop0[kCop0Sr], ctx->cop0[kCop0Epc]};
  ++ring_seq;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* operation) {
  char text[160];
  std::snprintf(text, sizeof text, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                kExceptionReturnSentinel, tcb, operation);
  psx_fatal_crash(text);
}

}  // namespace

// Moves the low two pairs of mode bits up one pair and clears the lowest: 0x01 becomes 0x04, and
// 0x0D becomes 0x34.
uint32_t psx_sr_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr & 0x0F) << 2); }
// Undoes the push, 0x04 becoming 0x01 again, but bits 4 and 5 come out zero: 0x3F pushed is 0x3C,
// and popped is 0x0F.
uint32_t psx_sr_pop(uint32_t sr) { return (sr & ~0x3Fu) | ((sr >> 2) & 0x0F); }

// SR is stored pushed, as if an exception had been taken, because restore_context_from_tcb pops
// it. The sentinel is refused before anything is written to the block.
void save_context_to_tcb(GuestContext* ctx, uint32_t tcb, uint32_t resume_pc) {
  if (resume_pc == kExceptionReturnSentinel) sentinel_fatal(tcb, "save_context_to_tcb");
  for (int n = 1; n < 32; ++n) {
    if (n != kK0) ctx->write32(reg_slot(tcb, n), ctx->gpr[n]);
  }
  ctx->write32(tcb + kTcbResumePc, resume_pc);
  ctx->write32(tcb + kTcbHi, ctx->hi);
  ctx->write32(tcb + kTcbLo, ctx->lo);
  ctx->write32(tcb + kTcbSr, psx_sr_push(ctx->cop0[kCop0Sr]));
  ctx->write32(tcb + kTcbCause, ctx->cop0[kCop0Cause]);
  note(ctx, 0, tcb, resume_pc);
  debug_hooks.dbg_thread_trace_record(1, ctx, tcb, 0, resume_pc);
}

// Returns the resume PC without setting ctx->pc; going there is up to the caller.
uint32_t restore_context_from_tcb(GuestContext* ctx, uint32_t tcb) {
  for (int n = 1; n < 32; ++n) {
    if (n != kK0) ctx->gpr[n] = ctx->read32(reg_slot(tcb, n));
  }
  ctx->hi = ctx->read32(tcb + kTcbHi);
  ctx->lo = ctx->read32(tcb + kTcbLo);
  ctx->cop0[kCop0Sr] = psx_sr_pop(ctx->read32(tcb + kTcbSr));
  ctx->cop0[kCop0Cause] = ctx->read32(tcb + kTcbCause);
  // Has to follow the load of Cause, which holds the value from the time of the save and would
  // overwrite an earlier update.
  psx_irq_update_cause();
  uint32_t resume_pc = ctx->read32(tcb + kTcbResumePc);
  ctx->gpr[kK0] = resume_pc;
  if (resume_pc == kExceptionReturnSentinel) sentinel_fatal(tcb, "restore_context_from_tcb");
  note(ctx, 1, tcb, resume_pc);
  debug_hooks.dbg_thread_trace_record(2, ctx, tcb, 0, resume_pc);
  return resume_pc;
}

// Two steps: the word at 0x108 points to a block whose first word is the current TCB. Gives 0
// while the pointer is still zero.
uint32_t psx_guest_current_tcb(GuestContext* ctx) {
  uint32_t block = ctx->read32(kProcessBlockPointer);
  return block ? ctx->read32(block) : 0;
}

void psx_guest_set_current_tcb(GuestContext* ctx, uint32_t tcb) {
  uint32_t block = ctx->read32(kProcessBlockPointer);
  if (block) ctx->write32(block, tcb);
}

// The subtraction is unsigned, so an address below the table wraps and fails the size test: base -
// 4 gives 0xFFFFFFFC. The remainder test refuses addresses inside a block.
int32_t psx_guest_tcb_valid(GuestContext* ctx, uint32_t tcb) {
  uint32_t base = ctx->read32(kTcbTableBase);
  uint32_t size = ctx->read32(kTcbTableSize);
  return base != 0 && size != 0 && tcb - base < size && (tcb - base) % kTcbBytes == 0;
}

uint32_t psx_guest_tcb_status(GuestContext* ctx, uint32_t tcb) {
  return psx_guest_tcb_valid(ctx, tcb) ? ctx->read32(tcb) : 0;
}

// Has the form of a plain function so that it can be passed as a reader, as the parity record of a
// thread switch does.
uint32_t psx_guest_read_word(GuestContext* ctx, uint32_t address) { return ctx->read32(address); }

// With a nonzero count seq, the newest record is at (seq - 1) & (kTcbContextRecords - 1).
const TcbContextRecord* psx_tcb_context_ring(uint64_t* seq) {
  if (seq) *seq = ring_seq;
  return ring;
}

// Has no effect once psx_hle_scheduler_enabled has decided.
void psx_hle_scheduler_set_default(int32_t flag) { scheduler_default = flag != 0; }

// The first call settles the choice, so the two switching methods are not mixed later. An unset or
// empty variable takes the default.
int32_t psx_hle_scheduler_enabled() {
  if (scheduler_decision < 0) {
    const char* value = platform_env_text("PSX_HLE_SCHEDULER");
    scheduler_decision = value && *value ? platform_env_switch_parse(EnvSwitchStyle::default_on, value)
                                         : scheduler_default;
  }
  return scheduler_decision;
}
