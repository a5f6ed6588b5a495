// Multiply/divide, coprocessor 0 and the GTE's transfers and commands.
#include <climits>

#include "core/exec/interp_internal.h"
#include "core/gte/gte.h"
#include "core/pgxp/pgxp.h"
#include "core/run/run.h"

// Carries out multiply/divide, coprocessor 0 and GTE instructions on the guest context. Multiply
// and divide write HI and LO at once and pass a latency to the timing code. The coprocessor
// functions run the scoreboard themselves, and the GTE moves and memory transfers also wait for
// the GTE before touching its registers. Result 0 means the instruction completed; 1 comes from a
// refused encoding or from a software interrupt that moved execution elsewhere.
int32_t interp_muldiv(GuestContext* ctx, uint32_t function, uint32_t rs, uint32_t rt) {
  uint32_t* r = ctx->gpr;
  switch (function) {
    case 0x18: {  // MULT
      // Widening with sign matters for HI: 0xFFFFFFFE times 3 gives HI 0xFFFFFFFF here but 2 in
      // MULTU, with LO 0xFFFFFFFA in both.
      int64_t product = int64_t(int32_t(r[rs])) * int64_t(int32_t(r[rt]));
      ctx->lo = uint32_t(product);
      ctx->hi = uint32_t(uint64_t(product) >> 32);
      psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_mult_latency(int32_t(r[rs]))));
      return 0;
    }
    case 0x19: {  // MULTU
      uint64_t product = uint64_t(r[rs]) * uint64_t(r[rt]);
      ctx->lo = uint32_t(product);
      ctx->hi = uint32_t(product >> 32);
      psx_cpu_muldiv_begin(ctx, uint32_t(psx_cpu_multu_latency(r[rs])));
      return 0;
    }
    case 0x1A: {  // DIV
      int32_t n = int32_t(r[rs]);
      int32_t d = int32_t(r[rt]);
      // Division by zero raises no exception: LO becomes -1, or 1 for a negative dividend, and HI
      // keeps the dividend.
      if (d == 0) {
        ctx->lo = n >= 0 ? 0xFFFFFFFF : 1;
        ctx->hi = uint32_t(n);
      } else if (n == INT32_MIN && d == -1) {
        // Handled apart because this quotient does not fit in int32_t, which is undefined
        // behaviour in C++.
        ctx->lo = 0x80000000;
        ctx->hi = 0;
      } else {
        // Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 gives
        // LO -3 and HI -1.
        ctx->lo = uint32_t(n / d);
        ctx->hi = uint32_t(n % d);
      }
      break;
    }
    default: {  // DIVU
      uint32_t n = r[rs];
      uint32_t d = r[rt];
      if (d == 0) {
        ctx->lo = 0xFFFFFFFF;
        ctx->hi = n;
      } else {
        ctx->lo = n / d;
        ctx->hi = n % d;
      }
      break;
    }
  }
  psx_cpu_muldiv_begin(ctx, kDivLatency);
  return 0;
}

int32_t interp_cop0(GuestContext* ctx, uint32_t pc, uint32_t word, const DelaySlot* slot) {
  uint32_t* r = ctx->gpr;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  uint32_t& sr = ctx->cop0[kCop0Sr];
  uint32_t& cause = ctx->cop0[kCop0Cause];
  const uint32_t value = ctx->cop0[rd];
  // Has to precede the MFC0 case, since it retires the previous load and would otherwise consume
  // the pending target set there.
  scoreboard(ctx);
  switch ((word >> 21) & 31) {
    case 0x00:
    case 0x02:  // MFC0, CFC0: the value lands with an empty load window
      if (rt != 0) r[rt] = value;
      ctx->load_pending_target = uint8_t(rt);
      ctx->load_latency = 0;
      return 0;
    case 0x04:
    case 0x06:  // MTC0, CTC0: only the software interrupt bits of Cause are writable
      if (rd == kCop0Cause) {
        cause = (cause & ~0x300u) | (r[rt] & 0x300);
      } else {
        ctx->cop0[rd] = r[rt];
      }
      // Either write can complete the condition: with Cause bit 0x100 already set, writing 0x101
      // to SR delivers the interrupt.
      if ((rd == kCop0Cause || rd == kCop0Sr) && (cause & sr & 0x300) && (sr & kSrIec)) {
        return interp_software_interrupt(ctx, pc, slot);
      }
      return 0;
    case 0x10:
      if ((word & 0x3F) != 0x10) break;
      // Undoes the shift made on exception entry: mode bits 0x01 become 0x04 there and 0x01 again
      // here. Bits 4 and 5 stay as they are.
      sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);  // RFE pops the mode stack
      psx_irq_note_rfe();
      return 0;
    default:
      break;
  }
  interp_refuse(pc, word, kInterpRefusedCop0);
  return 1;
}

int32_t interp_cop2(GuestContext* ctx, uint32_t pc, uint32_t word) {
  uint32_t* r = ctx->gpr;
  const uint32_t rs = (word >> 21) & 31;
  const uint32_t rt = (word >> 16) & 31;
  const uint32_t rd = (word >> 11) & 31;
  scoreboard(ctx);
  // Bit 25 of the word marks a GTE command; its low 25 bits are passed on.
  if (rs >= 0x10) {
    gte_command(ctx, word & 0x1FFFFFF);
    return 0;
  }
  switch (rs) {
    case 0x00: {
      psx_cpu_gte_move_wait(ctx, rt);
      const uint32_t value = gte_read_data(ctx, rd);
      // Register 0 stays zero, but the precision hook still receives the value read.
      if (rt != 0) r[rt] = value;
      pgxp_cpu_cop2(ctx, word, value, 0);
      return 0;
    }
    case 0x02: {
      psx_cpu_gte_move_wait(ctx, rt);
      const uint32_t value = gte_read_control(ctx, rd);
      if (rt != 0) r[rt] = value;
      pgxp_cpu_cop2(ctx, word, value, 0);
      return 0;
    }
    case 0x04:
      psx_cpu_gte_wait(ctx);
      gte_write_data(ctx, rd, r[rt]);
      pgxp_cpu_cop2(ctx, word, r[rt], 0);
      return 0;
    case 0x06:
      psx_cpu_gte_wait(ctx);
      gte_write_control(ctx, rd, r[rt]);
      pgxp_cpu_cop2(ctx, word, r[rt], 0);
      return 0;
    default:
      interp_refuse(pc, word, kInterpRefusedCop2);
      return 1;
  }
}

int32_t interp_gte_memory(GuestContext* ctx, uint32_t pc, uint32_t word, uint32_t address) {
  // This rt names a GTE data register, so 0 is an ordinary operand and needs no special case.
  const uint32_t rt = (word >> 16) & 31;
  scoreboard(ctx);
  psx_cpu_gte_wait(ctx);
  if ((word >> 26) == 0x32) {  // LWC2
    const uint32_t value = psx_mem_read32_cop2(ctx, address);
    gte_write_data(ctx, rt, value);
    pgxp_cpu_cop2(ctx, word, value, address);
    return 0;
  }
  // Set before the write, so that code reached from write32 sees this store's pc.
  last_store_pc = pc;  // SWC2
  const uint32_t value = gte_read_data(ctx, rt);
  ctx->write32(address, value);
  pgxp_sxy_write_hook(address, rt);
  pgxp_cpu_cop2(ctx, word, value, address);
  return 0;
}
