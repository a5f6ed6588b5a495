// What a generated native overlay shard unit includes: the services table
// and the helpers its bodies use. The bodies charge what the interpreter
// charges for the same instructions: the scoreboard's step, the instruction
// fetch, the timed loads and the multiply/divide unit. A straight-line
// stretch whose guard proves that no event falls due, no fetch misses and
// the scoreboard starts settled runs with its charges worked out when the
// shard was generated and its RAM loads read directly; everything else goes
// through the service the interpreter's own operation calls. Internal to
// each unit: every shard carries its own copies.
#pragma once

#include <cstdint>

#include "core/mem/instruction_step.h"
#include "core/timing/cpu_stalls.h"
#include "overlay/native_abi.h"

namespace {

const OverlayHostServices* shard_services = nullptr;
OverlayNativeFastWords shard_fast{};
// A table without the runtime's words (one of a test's own) leaves every
// stretch to the general code.
bool shard_has_words = false;

inline void shard_bind(const OverlayHostServices* table) {
  shard_services = table;
  shard_has_words = table->native_fast_words != nullptr;
  if (shard_has_words) shard_fast = *table->native_fast_words;
}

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
// check the interpreter makes there. Inside a call unit, or with nothing
// pending and nothing that suppresses checks, it only counts.
inline void shard_end(GuestContext* ctx, uint32_t target) {
  const OverlayNativeFastWords& f = shard_fast;
  if (shard_has_words) {
    if (*f.unit_depth > 0) {
      ++*f.irq_deferred;
      return;
    }
    if (((*f.i_stat & *f.i_mask) | uint32_t(*f.irq_suppress) | *f.irq_budget) == 0 && !(*f.in_shadow)()) {
      ++*f.irq_none_pending;
      return;
    }
  }
  shard_services->overlay_svc_irq_check_call(ctx, target);
}

// ---- Stretches run with their charges worked out ----

// Whether the fetches of these words hit the cache, so cost nothing.
template <typename... Pc>
inline bool shard_lines_cached(Pc... pc) {
  return ((shard_fast.icache_tags[(pc & 0xFFCu) / 4] == pc) && ...);
}

// Whether `cycles` more leave the counter short of the deadline: no event
// falls due on the way, whatever instruction charges them.
inline bool shard_short_of_deadline(uint32_t cycles) {
  const OverlayNativeFastWords& f = shard_fast;
  return *f.cycle + *f.batch + cycles < *f.deadline;
}

// A stretch's guard: plain charging, no load pending, the window under the
// cursor closed, `cycles` short of the deadline, the fetches `pc` hits; with
// loads (`kLoads`) also the load-delay model on, window 0 closed and RAM
// loads plain reads. Then the stretch's first commit: the sink takes the
// latency.
template <bool kLoads, typename... Pc>
inline bool shard_stretch(GuestContext* ctx, uint32_t cycles, Pc... pc) {
  const OverlayNativeFastWords& f = shard_fast;
  if (!shard_has_words) return false;
  if ((*f.charge_special | (ctx->load_pending_target ^ kLoadNoTarget) | ctx->load_delay[ctx->load_delay_cursor]) != 0) {
    return false;
  }
  if constexpr (kLoads) {
    if (*f.load_delay <= 0 || (*f.poll_proof | *f.recorder_mode | *f.datashard_recording | *f.dma_depth |
                               int32_t(*f.ram_read_trace) | ctx->load_delay[0]) != 0) {
      return false;
    }
  }
  if (!shard_short_of_deadline(cycles) || !shard_lines_cached(pc...)) return false;
  ctx->load_delay[kLoadNoTarget] = uint8_t(ctx->load_latency);
  return true;
}
#define SHARD_STRETCH(label, loads, cycles, ...) \
  if (!shard_stretch<loads>(ctx, cycles __VA_OPT__(, ) __VA_ARGS__)) goto label
// After a store, which may move the deadline or the cache tags: the rest of
// the stretch still runs as its guard found, or the general code goes on.
#define SHARD_STILL(cycles, ...) (shard_short_of_deadline(cycles) && shard_lines_cached(__VA_ARGS__))

// Cycles a stretch charged, into the counter at once: its guard proved that
// no event falls due on the way.
inline void shard_owe(uint32_t n) { *shard_fast.cycle += n; }
// The scoreboard as the stretch knows it, stored where it ends or hands
// over: the windows in `windows` closed, the rest each unless negative.
inline void shard_close_windows(GuestContext* ctx, uint64_t windows) {
#pragma GCC unroll 33
  for (uint32_t r = 0; r <= kLoadNoTarget; ++r) {
    if ((windows >> r) & 1) ctx->load_delay[r] = 0;
  }
}
inline void shard_settle(GuestContext* ctx, uint64_t windows, uint32_t owed = 0) {
  shard_close_windows(ctx, windows);
  ctx->load_last_target = uint8_t(kLoadNoTarget);
  shard_owe(owed);
}
inline void shard_board(GuestContext* ctx, uint64_t windows, int last_target, int cursor, int pending, int latency) {
  shard_close_windows(ctx, windows);
  if (last_target >= 0) ctx->load_last_target = uint8_t(last_target);
  if (cursor >= 0) ctx->load_delay_cursor = uint8_t(cursor);
  if (pending >= 0) ctx->load_pending_target = uint8_t(pending);
  if (latency >= 0) ctx->load_latency = uint32_t(latency);
}

// Whether an aligned load at `address` reads RAM as the interpreter's does.
inline bool shard_in_ram(uint32_t address) { return address < 0xC0000000u && (address & 0x1FFFFFFFu) < 0x800000u; }

// An integer load (`kOp`) from RAM, its step worked out by the stretch.
template <uint32_t kOp>
inline uint32_t shard_ram_load(uint32_t address) {
  const uint8_t* at = *shard_fast.ram + (address & *shard_fast.ram_mask);
  if constexpr (kOp == 0x20) return uint32_t(int32_t(int8_t(at[0])));
  if constexpr (kOp == 0x24) return at[0];
  if constexpr (kOp == 0x21 || kOp == 0x25) {
    uint16_t v;
    __builtin_memcpy(&v, at, 2);
    return kOp == 0x21 ? uint32_t(int32_t(int16_t(v))) : v;
  }
  if constexpr (kOp == 0x23) {
    uint32_t v;
    __builtin_memcpy(&v, at, 4);
    return v;
  }
}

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
