// The general code's instructions as unit routines: unaligned loads and
// stores, loads and stores from their words, ALU results and the runs of
// plain instructions made by one call.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/mem/ram_store.h"
#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "recompiled/tracked_run.h"
#include "recompiled/unit/fetch.h"
#include "recompiled/unit/inline.h"
#include "recompiled/unit/ram_loads.h"
#include "recompiled/unit/scoreboard.h"

namespace {

inline uint32_t rec_unit_lwl(GuestContext* ctx, uint32_t address, uint32_t v, uint32_t target, uint32_t mask) {
  const uint32_t w = rec_unit_read32(ctx, address & ~3u, target, mask);
  switch (address & 3) {
    case 0: return (w << 24) | (v & 0x00FFFFFF);
    case 1: return (w << 16) | (v & 0x0000FFFF);
    case 2: return (w << 8) | (v & 0x000000FF);
    default: return w;
  }
}

inline uint32_t rec_unit_lwr(GuestContext* ctx, uint32_t address, uint32_t v, uint32_t target, uint32_t mask) {
  const uint32_t w = rec_unit_read32(ctx, address & ~3u, target, mask);
  switch (address & 3) {
    case 0: return w;
    case 1: return (w >> 8) | (v & 0xFF000000);
    case 2: return (w >> 16) | (v & 0xFFFF0000);
    default: return (w >> 24) | (v & 0xFFFFFF00);
  }
}

inline void rec_unit_swl(GuestContext* ctx, uint32_t address, uint32_t v) {
  const uint32_t aligned = address & ~3u;
  const uint32_t m = ctx->read32(aligned);
  uint32_t w;
  switch (address & 3) {
    case 0: w = (m & 0xFFFFFF00) | (v >> 24); break;
    case 1: w = (m & 0xFFFF0000) | (v >> 16); break;
    case 2: w = (m & 0xFF000000) | (v >> 8); break;
    default: w = v;
  }
  psx_mem_store32_inline(ctx, aligned, w);
}

inline void rec_unit_swr(GuestContext* ctx, uint32_t address, uint32_t v) {
  const uint32_t aligned = address & ~3u;
  const uint32_t m = ctx->read32(aligned);
  uint32_t w;
  switch (address & 3) {
    case 0: w = v; break;
    case 1: w = (m & 0x000000FF) | (v << 8); break;
    case 2: w = (m & 0x0000FFFF) | (v << 16); break;
    default: w = (m & 0x00FFFFFF) | (v << 24);
  }
  psx_mem_store32_inline(ctx, aligned, w);
}

// The effective address of a load or store: base register plus offset.
REC_INLINE uint32_t rec_unit_address(const GuestContext* ctx, uint32_t word) {
  return ctx->gpr[(word >> 21) & 31] + uint32_t(int32_t(int16_t(word)));
}

// The value a load of the general code leaves for rt, from its instruction
// word: the access with the load's step, and the extension.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_load_value(GuestContext* ctx, uint32_t word, uint32_t address) {
  const uint32_t rt = (word >> 16) & 31, mask = 1u << ((word >> 21) & 31);
  if constexpr (kOp == 0x20) return uint32_t(int32_t(int8_t(rec_unit_read8(ctx, address, rt, mask))));
  if constexpr (kOp == 0x24) return rec_unit_read8(ctx, address, rt, mask) & 0xFFu;
  if constexpr (kOp == 0x21) return uint32_t(int32_t(int16_t(rec_unit_read16(ctx, address, rt, mask))));
  if constexpr (kOp == 0x25) return rec_unit_read16(ctx, address, rt, mask) & 0xFFFFu;
  if constexpr (kOp == 0x23) return rec_unit_read32(ctx, address, rt, mask);
  if constexpr (kOp == 0x22) return rec_unit_lwl(ctx, address, ctx->gpr[rt], rt, mask);
  if constexpr (kOp == 0x26) return rec_unit_lwr(ctx, address, ctx->gpr[rt], rt, mask);
}

// A load's register write and precision hook: a load into r0 writes
// nothing and calls no hook.
REC_INLINE void rec_unit_load_write(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t v) {
  const uint32_t rt = (word >> 16) & 31;
  if (rt == 0) return;
  ctx->gpr[rt] = v;
  pgxp_cpu_load(ctx, word, address, v);
}
// A load of the general code: its value, then its write. A load into r0
// still reaches memory.
template <uint32_t kOp>
REC_INLINE void rec_unit_load_inline(GuestContext* ctx, uint32_t word, uint32_t address) {
  rec_unit_load_write(ctx, word, address, rec_unit_load_value<kOp>(ctx, word, address));
}
// The same out of line: one call per load in the code.
template <uint32_t kOp>
[[gnu::noinline]] void rec_unit_load(GuestContext* ctx, uint32_t word, uint32_t address) {
  rec_unit_load_inline<kOp>(ctx, word, address);
}
template <uint32_t kOp>
REC_INLINE void rec_unit_load(GuestContext* ctx, uint32_t word) {
  rec_unit_load<kOp>(ctx, word, rec_unit_address(ctx, word));
}
// A load of a run, inline in its loop.
template <uint32_t kOp>
REC_INLINE void rec_unit_run_load(GuestContext* ctx, uint32_t word) {
  rec_unit_load_inline<kOp>(ctx, word, rec_unit_address(ctx, word));
}

// The write of a store of the general code, from its instruction word: the
// store-PC word and the write through the context's slot. Returns the
// whole register, which the precision hook takes.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_store_write(GuestContext* ctx, uint32_t word, uint32_t pc, uint32_t address) {
  const uint32_t v = ctx->gpr[(word >> 16) & 31];
  last_store_pc = pc;
  if constexpr (kOp == 0x28) psx_mem_store8_inline(ctx, address, v & 0xFFu);
  if constexpr (kOp == 0x29) psx_mem_store16_inline(ctx, address, v & 0xFFFFu);
  if constexpr (kOp == 0x2B) psx_mem_store32_inline(ctx, address, v);
  if constexpr (kOp == 0x2A) rec_unit_swl(ctx, address, v);
  if constexpr (kOp == 0x2E) rec_unit_swr(ctx, address, v);
  return v;
}

// A store of the general code: the write and the precision hook. The step
// comes before, in the code.
template <uint32_t kOp>
[[gnu::noinline]] void rec_unit_store(GuestContext* ctx, uint32_t word, uint32_t pc, uint32_t address) {
  pgxp_cpu_store(ctx, word, address, rec_unit_store_write<kOp>(ctx, word, pc, address));
}
template <uint32_t kOp>
REC_INLINE void rec_unit_store(GuestContext* ctx, uint32_t word, uint32_t pc) {
  rec_unit_store<kOp>(ctx, word, pc, rec_unit_address(ctx, word));
}


// The result of an ALU instruction from its word and the registers.
REC_INLINE uint32_t rec_unit_alu_value(const GuestContext* ctx, uint32_t word) {
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t a = rs ? ctx->gpr[rs] : 0u, b = rt ? ctx->gpr[rt] : 0u;
  const uint32_t sa = (word >> 6) & 31, imm = word & 0xFFFFu, simm = uint32_t(int32_t(int16_t(word)));
  switch (word >> 26) {
    case 0x00:
      switch (word & 0x3F) {
        case 0x00: return b << sa;
        case 0x02: return b >> sa;
        case 0x03: return uint32_t(int32_t(b) >> sa);
        case 0x04: return b << (a & 31);
        case 0x06: return b >> (a & 31);
        case 0x07: return uint32_t(int32_t(b) >> (a & 31));
        case 0x20:
        case 0x21: return a + b;
        case 0x22:
        case 0x23: return a - b;
        case 0x24: return a & b;
        case 0x25: return a | b;
        case 0x26: return a ^ b;
        case 0x27: return ~(a | b);
        case 0x2A: return uint32_t(int32_t(a) < int32_t(b));
        default: return uint32_t(a < b);
      }
    case 0x08:
    case 0x09: return a + simm;
    case 0x0A: return uint32_t(int32_t(a) < int32_t(simm));
    case 0x0B: return uint32_t(a < simm);
    case 0x0C: return a & imm;
    case 0x0D: return a | imm;
    case 0x0E: return a ^ imm;
    default: return imm << 16;  // LUI
  }
}

// One instruction of a run: a NOP, an ALU instruction (ADD, ADDI and SUB
// wrapping), a load or a store, as the general code makes it. The steps and
// the ALU writes are inline here: a unit has one run loop, and they are
// most of what it does.
inline void rec_unit_run_one(GuestContext* ctx, uint32_t word, uint32_t pc) {
  const uint32_t op = word >> 26;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  switch (op) {
    case 0x20: return rec_unit_run_load<0x20>(ctx, word);
    case 0x21: return rec_unit_run_load<0x21>(ctx, word);
    case 0x22: return rec_unit_run_load<0x22>(ctx, word);
    case 0x23: return rec_unit_run_load<0x23>(ctx, word);
    case 0x24: return rec_unit_run_load<0x24>(ctx, word);
    case 0x25: return rec_unit_run_load<0x25>(ctx, word);
    case 0x26: return rec_unit_run_load<0x26>(ctx, word);
    case 0x28: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x28>(ctx, word, pc);
    case 0x29: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x29>(ctx, word, pc);
    case 0x2A: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2A>(ctx, word, pc);
    case 0x2B: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2B>(ctx, word, pc);
    case 0x2E: rec_unit_step_windows(ctx, (1u << rs) | (1u << rt)); return rec_unit_store<0x2E>(ctx, word, pc);
    default: break;
  }
  if (word == 0) return rec_unit_step_windows(ctx, 0);
  const bool r_format = op == 0;
  if ((r_format ? rd : rt) == 0) return rec_unit_step_windows(ctx, (1u << rs) | (1u << rt) | (r_format ? 1u << rd : 0u));
  rec_unit_alu_inline<0>(ctx, word, rec_unit_alu_value(ctx, word));
}

// Instructions `from` to `count` - 1 of a run of a game block's general code,
// from their words, each made by `step` (word, address); words[0] is at run
// address `pc`. Each is fetched where the general code fetches, the first
// only when `fetch_first` (a run that starts its block has that fetch at the
// block start).
template <typename Step>
REC_INLINE void rec_unit_run_words(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from,
                                   uint32_t count, bool fetch_first, Step step) {
  for (uint32_t i = from; i < count; ++i) {
    const uint32_t a = pc + i * 4;
    if ((i > 0 || fetch_first) && ((a & 15) == 0 || (a >= 0xA0000000u && a < 0xC0000000u))) rec_unit_fetch(ctx, a);
    step(ctx, words[i], a);
  }
}

// The run, by rec_unit_run_one; while tracking, by the runtime's steps, whose
// precision hooks are inline for each operation.
[[gnu::noinline]] inline void rec_unit_run(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from,
                                           uint32_t count, bool fetch_first) {
  if (pgxp_cpu_tracking) [[unlikely]] return rec_unit_run_tracked(ctx, words, pc, from, count, fetch_first);
  rec_unit_run_words(ctx, words, pc, from, count, fetch_first, rec_unit_run_one);
}

}  // namespace
