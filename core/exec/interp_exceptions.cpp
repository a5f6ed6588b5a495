// Exceptions the interpreter takes itself: address errors, SYSCALL, BREAK and
// the software interrupt made deliverable by MTC0, each as the CPU takes it
// also inside a branch delay slot.
#include "core/exec/interp_internal.h"
#include "core/run/run.h"

namespace {

constexpr int kCop0BadVaddr = 8;
constexpr uint32_t kExcBreak = 9;
constexpr uint32_t kRamExceptionVector = 0x80000080;
constexpr uint32_t kBevExceptionVector = 0xBFC00180;

}  // namespace

// Cause, SR and EPC as the CPU sets them when it takes an exception; an
// exception in a delay slot points EPC at the branch and sets Cause.BD.
void interp_enter_exception(GuestContext* ctx, uint32_t pc, uint32_t code, const DelaySlot* slot) {
  uint32_t& cause = ctx->cop0[kCop0Cause];
  uint32_t& sr = ctx->cop0[kCop0Sr];
  cause = (cause & 0x7FFFFF83) | (code << 2) | (slot ? kCauseBranchDelay : 0);
  sr = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
  ctx->cop0[kCop0Epc] = slot ? slot->branch_pc : pc;
}

int32_t interp_address_error(GuestContext* ctx, uint32_t pc, uint32_t address, uint32_t code, const DelaySlot* slot) {
  ctx->cop0[kCop0BadVaddr] = address;
  interp_enter_exception(ctx, pc, code, slot);
  ctx->pc = (ctx->cop0[kCop0Sr] & kSrBev) ? kBevExceptionVector : kRamExceptionVector;
  return 1;
}

// MTC0 made a software interrupt deliverable: it is taken before the next
// instruction, which after a delay slot is the branch's destination.
int32_t interp_software_interrupt(GuestContext* ctx, uint32_t pc, const DelaySlot* slot) {
  uint32_t resume = slot ? slot->continue_pc : pc + 4;
  psx_exec.dirty_safe_resume_pc = resume;
  ctx->pc = resume;
  psx_irq_service_at(ctx, resume);
  psx_exec.dirty_safe_resume_pc = 0;
  return ctx->pc != resume ? 1 : 0;
}

int32_t interp_syscall(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot) {
  uint32_t& cause = ctx->cop0[kCop0Cause];
  cause = slot ? cause | kCauseBranchDelay : cause & ~kCauseBranchDelay;
  ctx->pc = slot ? slot->branch_pc : pc;
  psx_exc_syscall(ctx, (word >> 6) & 0xFFFFF);
  return ctx->pc != 0 ? 1 : 0;
}

int32_t interp_break(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot) {
  interp_enter_exception(ctx, pc, kExcBreak, slot);
  psx_exc_break(ctx, (word >> 6) & 0xFFFFF, pc);
  return 1;
}
