// The load-latency scoreboard's step in translated code: issue, the windows
// an instruction closes and the commit, by form, with the ALU instruction's
// write and precision hook, and the scoreboard a fast path leaves.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <bit>
#include <cstdint>

#include "core/mem/instruction_step.h"
#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "recompiled/unit/charge.h"
#include "recompiled/unit/inline.h"

namespace {

// Spends the window under the cursor; true when none was left, so that the
// instruction's cycle is charged. The steps charge it last, where the charge
// path's rare call is a tail call and the common step keeps no registers.
REC_INLINE bool rec_unit_spend(GuestContext* ctx) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  if (window) {
    --window;
    return false;
  }
  return true;
}
REC_INLINE void rec_unit_issue(GuestContext* ctx) {
  if (rec_unit_spend(ctx)) rec_unit_charge_cycles(1);
}

REC_INLINE void rec_unit_commit(GuestContext* ctx) {
  const uint32_t p = ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// The commit when nothing is pending.
REC_INLINE void rec_unit_commit_idle(GuestContext* ctx) {
  ctx->load_delay[kLoadNoTarget] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(kLoadNoTarget);
}

REC_INLINE void rec_unit_close(GuestContext* ctx, uint32_t mask) {
  for (uint32_t m = mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
}
// The same for an instruction's register fields (rs and rt, and rd for
// SPECIAL): r0's window stays as it is, put back after plain stores.
REC_INLINE void rec_unit_close_fields(GuestContext* ctx, uint32_t word) {
  const uint8_t r0_window = ctx->load_delay[0];
  ctx->load_delay[(word >> 21) & 31] = 0;
  ctx->load_delay[(word >> 16) & 31] = 0;
  if (word >> 26 == 0) ctx->load_delay[(word >> 11) & 31] = 0;
  ctx->load_delay[0] = r0_window;
}

// The step of the general code, out of line: one call per instruction. The
// translator knows when nothing can be pending (idle: the commit only sinks
// the latency) or when a second commit would store what is there already
// (settled: no commit). kForm 0, 1 and 2 are the full, idle and settled
// forms; rec_unit_step_of makes all but the charge and says whether it is due.
template <int kForm>
REC_INLINE bool rec_unit_step_of(GuestContext* ctx, uint32_t mask) {
  if constexpr (kForm == 0) return psx_load_delay_instruction_windows(ctx, mask);
  const bool charge = rec_unit_spend(ctx);
  rec_unit_close(ctx, mask);
  if constexpr (kForm == 1) rec_unit_commit_idle(ctx);
  return charge;
}
template <int kForm>
REC_INLINE void rec_unit_step_form(GuestContext* ctx, uint32_t mask) {
  if (rec_unit_step_of<kForm>(ctx, mask)) rec_unit_charge_cycles(1);
}
REC_INLINE void rec_unit_step_windows(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<0>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_mask(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<0>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_idle(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<1>(ctx, mask); }
[[gnu::noinline]] inline void rec_unit_step_settled(GuestContext* ctx, uint32_t mask) { rec_unit_step_form<2>(ctx, mask); }

// A transfer's step in form kForm and then the step of the NOP in its delay
// slot, in the form that follows, as one call. While both charges only grow
// the batch their cycles go in at once; otherwise the steps are made one
// after the other with their charges between.
constexpr int rec_unit_next_form(int form) { return form < 2 ? form + 1 : 2; }
template <int kForm>
[[gnu::cold, gnu::noinline]] void rec_unit_steps_apart(GuestContext* ctx, uint32_t mask) {
  rec_unit_step_form<kForm>(ctx, mask);
  rec_unit_step_form<rec_unit_next_form(kForm)>(ctx, 0);
}
template <int kForm>
[[gnu::noinline]] void rec_unit_step_and_nop(GuestContext* ctx, uint32_t mask) {
  if (!rec_unit_charge_batches(2)) [[unlikely]] return rec_unit_steps_apart<kForm>(ctx, mask);
  const uint32_t n = uint32_t(rec_unit_step_of<kForm>(ctx, mask));
  psx_scheduler.batch += n + uint32_t(rec_unit_step_of<rec_unit_next_form(kForm)>(ctx, 0));
}

// The index of an instruction's operation: its primary opcode, or 64 + its
// SPECIAL function.
REC_INLINE uint32_t rec_unit_operation(uint32_t word) { return word >> 26 ? word >> 26 : 64 + (word & 0x3F); }

// The operands the precision hook takes for an ALU instruction, by its form.
struct RecAluOperands {
  uint32_t a, b;
};
REC_INLINE RecAluOperands rec_unit_alu_operands(const GuestContext* ctx, uint32_t word) {
  const uint32_t op = word >> 26, funct = word & 0x3F;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t rs_value = rs ? ctx->gpr[rs] : 0u, rt_value = rt ? ctx->gpr[rt] : 0u;
  if (op == 0 && funct < 0x04) return {rt_value, (word >> 6) & 31};  // shifts by the amount field
  if (op == 0 && funct < 0x08) return {rt_value, rs_value};          // shifts by a register
  if (op == 0) return {rs_value, rt_value};                          // the arithmetic and logic forms
  if (op == 0x0F) return {0, 0};                                     // LUI
  if (op >= 0x0C) return {rs_value, word & 0xFFFFu};                 // ANDI, ORI, XORI
  return {rs_value, uint32_t(int32_t(int16_t(word)))};
}

// The step of an ALU instruction or a store of the general code, inline:
// the windows of its register fields closed (rs and rt, and rd for SPECIAL),
// and the commit as in rec_unit_step_mask, rec_unit_step_idle or _settled by kCommit 0, 1 or 2.
// rec_unit_field_windows makes all but the charge and says whether it is due.
template <int kCommit>
REC_INLINE bool rec_unit_field_windows(GuestContext* ctx, uint32_t word) {
  const bool charge = rec_unit_spend(ctx);
  rec_unit_close_fields(ctx, word);
  if constexpr (kCommit == 0) rec_unit_commit(ctx);
  if constexpr (kCommit == 1) rec_unit_commit_idle(ctx);
  return charge;
}
template <int kCommit>
REC_INLINE void rec_unit_field_step(GuestContext* ctx, uint32_t word) {
  if (rec_unit_field_windows<kCommit>(ctx, word)) rec_unit_charge_cycles(1);
}

// An ALU instruction of the general code with result v: its step, the write
// to its destination (rd, or rt for the immediate forms; never r0) and,
// while tracking, the precision hook of its operation with the operands of
// its form, read before the write.
REC_INLINE uint32_t& rec_unit_alu_destination(GuestContext* ctx, uint32_t word) {
  return ctx->gpr[word >> 26 ? (word >> 16) & 31 : (word >> 11) & 31];
}
// The write while tracking, out of line so that the common write keeps no
// registers across a call.
[[gnu::cold, gnu::noinline]] inline void rec_unit_alu_tracked(GuestContext* ctx, uint32_t word, uint32_t v, bool charge) {
  if (charge) rec_unit_charge_cycles(1);
  const RecAluOperands o = rec_unit_alu_operands(ctx, word);
  rec_unit_alu_destination(ctx, word) = v;
  pgxp_cpu_alu_hooks[rec_unit_operation(word)](word, v, o.a, o.b);
}
template <int kCommit>
REC_INLINE void rec_unit_alu_inline(GuestContext* ctx, uint32_t word, uint32_t v) {
  const bool charge = rec_unit_field_windows<kCommit>(ctx, word);
  if (pgxp_cpu_tracking) [[unlikely]] return rec_unit_alu_tracked(ctx, word, v, charge);
  rec_unit_alu_destination(ctx, word) = v;
  if (charge) rec_unit_charge_cycles(1);
}
// The same out of line: one call per instruction in the code.
template <int kCommit>
[[gnu::noinline]] void rec_unit_alu(GuestContext* ctx, uint32_t word, uint32_t v) {
  rec_unit_alu_inline<kCommit>(ctx, word, v);
}

// Windows a fast path leaves closed, stored when it hands over or ends.
// A constant count of windows, unrolled, so that a constant set of windows
// becomes its stores.
REC_INLINE void rec_unit_close_windows(GuestContext* ctx, uint64_t windows) {
#pragma GCC unroll 33
  for (uint32_t r = 0; r <= kLoadNoTarget; ++r) {
    if ((windows >> r) & 1) ctx->load_delay[r] = 0;
  }
}
// Cycles a fast path owes, added to the batch: charging is plain there.
REC_INLINE void rec_unit_owe(uint32_t n) { psx_scheduler.batch += n; }
// The windows closed, nothing as the last target, and the owed cycles.
REC_INLINE void rec_unit_settle(GuestContext* ctx, uint64_t windows, uint32_t owed = 0) {
  rec_unit_close_windows(ctx, windows);
  ctx->load_last_target = uint8_t(kLoadNoTarget);
  rec_unit_owe(owed);
}
// The scoreboard as a fast path knows it, stored at once: the windows in
// `windows` closed, and the last target, the cursor, the pending target and
// the latency, each unless negative (unchanged).
REC_INLINE void rec_unit_board(GuestContext* ctx, uint64_t windows, int last_target, int cursor, int pending,
                               int latency) {
  rec_unit_close_windows(ctx, windows);
  if (last_target >= 0) ctx->load_last_target = uint8_t(last_target);
  if (cursor >= 0) ctx->load_delay_cursor = uint8_t(cursor);
  if (pending >= 0) ctx->load_pending_target = uint8_t(pending);
  if (latency >= 0) ctx->load_latency = uint32_t(latency);
}

}  // namespace
