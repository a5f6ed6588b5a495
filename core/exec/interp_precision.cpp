// The interpreter's precision hooks: after each ALU, shift, move, immediate,
// multiply/divide, load and store instruction of a tracking run, the hook of
// its class with the operands translated code passes.
#include "core/exec/interp_internal.h"
#include "core/pgxp/pgxp.h"

namespace {

// The value a load left for rt: in kernel and BIOS code it may still wait in
// the load-delay slot.
uint32_t loaded_value(const GuestContext* ctx, uint32_t rt) {
  const InterpPendingLoad& pending = psx_interp_pending_load;
  if (pending.pending && pending.reg == int32_t(rt)) return uint32_t(pending.value);
  return ctx->gpr[rt];
}

void track_special(GuestContext* ctx, uint32_t word, uint32_t rs, uint32_t rt) {
  const uint32_t funct = word & 0x3F;
  const uint32_t rd = (word >> 11) & 31;
  const uint32_t result = ctx->gpr[rd];
  switch (funct) {
    case 0x00: case 0x02: case 0x03:
      if (rd != 0) pgxp_cpu_track_alu(ctx, word, result, rt, (word >> 6) & 31);
      return;
    case 0x04: case 0x06: case 0x07:
      if (rd != 0) pgxp_cpu_track_alu(ctx, word, result, rt, rs);
      return;
    case 0x10:
      if (rd != 0) pgxp_cpu_track_alu(ctx, word, result, ctx->hi, 0);
      return;
    case 0x12:
      if (rd != 0) pgxp_cpu_track_alu(ctx, word, result, ctx->lo, 0);
      return;
    case 0x11: case 0x13:
      pgxp_cpu_track_alu(ctx, word, rs, rs, 0);
      return;
    case 0x18: case 0x19: case 0x1A: case 0x1B:
      pgxp_cpu_track_muldiv(ctx, word, ctx->hi, ctx->lo, rs, rt);
      return;
    default:
      if (funct >= 0x20 && funct <= 0x2B && funct != 0x28 && funct != 0x29 && rd != 0) {
        pgxp_cpu_track_alu(ctx, word, result, rs, rt);
      }
      return;
  }
}

}  // namespace

void interp_track_precision(GuestContext* ctx, uint32_t word, uint32_t rs, uint32_t rt) {
  const uint32_t op = word >> 26;
  const uint32_t t = (word >> 16) & 31;
  const uint32_t simm = uint32_t(int32_t(int16_t(word)));
  if (op == 0) return track_special(ctx, word, rs, rt);
  if (op >= 0x08 && op <= 0x0B) {
    if (t != 0) pgxp_cpu_track_alu(ctx, word, ctx->gpr[t], rs, simm);
  } else if (op >= 0x0C && op <= 0x0E) {
    if (t != 0) pgxp_cpu_track_alu(ctx, word, ctx->gpr[t], rs, word & 0xFFFF);
  } else if (op == 0x0F) {
    if (t != 0) pgxp_cpu_track_alu(ctx, word, ctx->gpr[t], 0, 0);
  } else if (op == 0x10 && (((word >> 21) & 31) == 0x00 || ((word >> 21) & 31) == 0x02)) {
    if (t != 0) pgxp_cpu_track_alu(ctx, word, ctx->gpr[t], 0, 0);
  } else if (op >= 0x20 && op <= 0x26) {
    if (t != 0) pgxp_cpu_track_load(ctx, word, rs + simm, loaded_value(ctx, t));
  } else if (op == 0x28 || op == 0x29 || op == 0x2A || op == 0x2B || op == 0x2E) {
    pgxp_cpu_track_store(ctx, word, rs + simm, rt);
  }
}
