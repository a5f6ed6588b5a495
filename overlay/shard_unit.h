// What a generated native overlay shard unit includes: the services table
// and the helpers its bodies use. The bodies charge what the interpreter
// charges for the same instructions: the scoreboard's step, the instruction
// fetch, the timed loads and the multiply/divide unit, each through the
// service the interpreter's own operation calls. Internal to each unit:
// every shard carries its own copies.
#pragma once

#include <cstdint>

#include "core/mem/instruction_step.h"
#include "core/timing/cpu_stalls.h"
#include "overlay/native_abi.h"

namespace {

const OverlayHostServices* shard_services = nullptr;

// The scoreboard step of an instruction that is not an integer load, with
// `touched` the registers it reads or writes. Its cycle goes to the
// scheduler at once, at the point of the instruction where the interpreter
// charges it, so that a device event falls due on the same instruction:
// nothing is held back for a later flush.
inline void shard_step(GuestContext* ctx, uint32_t touched) {
  if (psx_load_delay_instruction_windows(ctx, touched)) shard_services->overlay_svc_add_cycles(1);
}

// The fetch of the word at pc through the instruction cache model: a miss
// costs cycles, a hit nothing.
inline void shard_fetch(GuestContext* ctx, uint32_t pc) { shard_services->psx_icache_fetch_svc(ctx, pc); }

// A transfer that goes on inside the function at `target`: the interrupt
// check the interpreter makes there.
inline void shard_end(GuestContext* ctx, uint32_t target) { shard_services->overlay_svc_irq_check_call(ctx, target); }

// An integer load (`kOp`, aligned) into `target`, reading the registers in
// `reads`: its step, bus time and value, sign- or zero-extended.
template <uint32_t kOp>
inline uint32_t shard_load(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reads) {
  const OverlayHostServices* s = shard_services;
  static_assert(kOp == 0x20 || kOp == 0x21 || kOp == 0x23 || kOp == 0x24 || kOp == 0x25);
  if constexpr (kOp == 0x20) {
    return uint32_t(int32_t(int8_t(s->psx_mem_read8_timed(ctx, address, target, reads))));
  } else if constexpr (kOp == 0x24) {
    return s->psx_mem_read8_timed(ctx, address, target, reads) & 0xFFu;
  } else if constexpr (kOp == 0x21) {
    return uint32_t(int32_t(int16_t(s->psx_mem_read16_timed(ctx, address, target, reads))));
  } else if constexpr (kOp == 0x25) {
    return s->psx_mem_read16_timed(ctx, address, target, reads) & 0xFFFFu;
  } else {
    return s->psx_mem_read32_timed(ctx, address, target, reads);
  }
}

// A store (`kOp`, aligned, after its step) of the instruction at pc.
template <uint32_t kOp>
inline void shard_store(GuestContext* ctx, uint32_t address, uint32_t value, uint32_t pc) {
  *shard_services->store_pc = pc;
  if constexpr (kOp == 0x28) ctx->write8(address, value & 0xFFu);
  if constexpr (kOp == 0x29) ctx->write16(address, value & 0xFFFFu);
  if constexpr (kOp == 0x2B) ctx->write32(address, value);
}

// MULT, MULTU, DIV and DIVU (`kFunct`, after their step): HI and LO, and the
// unit's busy time from the operands.
template <uint32_t kFunct>
inline void shard_muldiv(GuestContext* ctx, uint32_t a, uint32_t b) {
  uint32_t latency = kDivLatency;
  if constexpr (kFunct == 0x18) {
    const uint64_t p = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));
    ctx->hi = uint32_t(p >> 32);
    ctx->lo = uint32_t(p);
    latency = uint32_t(shard_services->psx_cpu_mult_latency(int32_t(a)));
  }
  if constexpr (kFunct == 0x19) {
    const uint64_t p = uint64_t(a) * b;
    ctx->hi = uint32_t(p >> 32);
    ctx->lo = uint32_t(p);
    latency = uint32_t(shard_services->psx_cpu_multu_latency(a));
  }
  if constexpr (kFunct == 0x1A) {
    if (b == 0) {
      ctx->lo = int32_t(a) < 0 ? 1u : 0xFFFFFFFFu;
      ctx->hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
      ctx->lo = a;
      ctx->hi = 0;
    } else {
      ctx->lo = uint32_t(int32_t(a) / int32_t(b));
      ctx->hi = uint32_t(int32_t(a) % int32_t(b));
    }
  }
  if constexpr (kFunct == 0x1B) {
    ctx->lo = b ? a / b : 0xFFFFFFFFu;
    ctx->hi = b ? a % b : a;
  }
  shard_services->psx_cpu_muldiv_begin(ctx, latency);
}

// MFHI and MFLO (after their step) wait for the unit.
inline void shard_muldiv_wait(GuestContext* ctx) { shard_services->psx_cpu_muldiv_wait(ctx); }

}  // namespace

// Leaving hands the next guest target to the dispatcher.
#define SHARD_LEAVE(target) \
  do {                      \
    ctx->pc = (target);     \
    return;                 \
  } while (0)
