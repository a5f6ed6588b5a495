// Loads from main RAM in translated code: the RAM load's step, the tests
// that keep a load on the RAM path and the word and halfword loads of the
// general code with their RAM fast path.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/mem/access_watch.h"
#include "core/mem/memory_map.h"
#include "core/mem/timed_loads.h"
#include "core/mem/timed_read.h"
#include "core/run/guest_context.h"
#include "recompiled/unit/inline.h"
#include "recompiled/unit/scoreboard.h"

namespace {

// The step of a RAM load: the bus time of RAM, 2 more with no load pending.
REC_INLINE void rec_unit_ram_load_step(GuestContext* ctx, uint32_t target, uint32_t mask) {
  rec_unit_issue(ctx);
  for (uint32_t m = mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  const uint32_t pending = ctx->load_pending_target;
  const uint32_t p = pending == target ? 0 : pending;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_pending_target = kLoadNoTarget;
  ctx->load_delay[(p & 0x1F) | ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  ctx->load_latency = 5;
  rec_unit_charge_cycles(p == kLoadNoTarget ? 7 : 5);
  ctx->load_pending_target = uint8_t(target);
}

// Loads see RAM directly unless the access recorder or a data-shard
// recording has to see every read.
REC_INLINE bool rec_unit_loads_direct() {
  return (psx_mem_access_watch & (kAccessWatchRecorder | kAccessWatchDataShard)) == 0;
}

REC_INLINE bool rec_unit_in_ram(uint32_t address) { return (address & 0x1FFFFFFF) < kRamStoreBytes; }

// Whether a load takes the RAM fast path rather than the bus.
REC_INLINE bool rec_unit_fast_ram(uint32_t address) { return rec_unit_loads_direct() && rec_unit_in_ram(address); }

REC_INLINE const uint8_t* rec_unit_ram_at(uint32_t address, uint32_t width) {
  uint32_t offset = address & psx_memory_map.ram_mask;  // the mask is narrower than the physical address
  // An unaligned access at the very end stays inside the store.
  if (offset > kRamStoreBytes - width) [[unlikely]] offset &= ~(width - 1);
  return psx_memory_map.ram + offset;
}
// The loads of a fast path, at addresses its tests below kept inside the
// store: no access runs past its end.
REC_INLINE uint32_t rec_unit_ram32(uint32_t address) {
  return psx_load32(psx_memory_map.ram + (address & psx_memory_map.ram_mask));
}
REC_INLINE uint32_t rec_unit_ram16(uint32_t address) {
  return psx_load16(psx_memory_map.ram + (address & psx_memory_map.ram_mask));
}
REC_INLINE uint32_t rec_unit_ram8(uint32_t address) {
  return psx_memory_map.ram[address & psx_memory_map.ram_mask];
}

// Loads and stores of a fast path that its general code makes instead,
// rarely: off main RAM, and for loads of `width` bytes also those that
// would run past its end; for stores also KSEG2; for byte loads whatever
// the runtime's byte load does not take as plain RAM.
REC_INLINE bool rec_unit_off_ram(uint32_t address, uint32_t width) {
  return __builtin_expect((address & 0x1FFFFFFF) > kRamStoreBytes - width, 0);
}
REC_INLINE bool rec_unit_store_off_ram(uint32_t address) {
  return __builtin_expect(!rec_unit_in_ram(address) || address >= 0xC0000000u, 0);
}
// The guard of a block with loads found them direct: a byte load off the
// runtime's plain RAM case is one off main RAM or in KSEG2.
REC_INLINE bool rec_unit_byte_off_ram(uint32_t address) { return rec_unit_store_off_ram(address); }

// Whether the general code has to make a word or halfword load of a fast
// path (`kOp`): off RAM, and unaligned when `kAligned` asks.
template <uint32_t kOp, bool kAligned = false>
REC_INLINE bool rec_unit_fast_load_off(uint32_t address) {
  constexpr uint32_t width = kOp == 0x23 ? 4 : 2;
  return rec_unit_off_ram(address, width) || (kAligned && __builtin_expect(address & (width - 1), 0));
}
// The value such a load reads when it is not off.
template <uint32_t kOp>
REC_INLINE uint32_t rec_unit_fast_loaded(uint32_t address) {
  if constexpr (kOp == 0x23) return rec_unit_ram32(address);
  const uint32_t v = rec_unit_ram16(address);
  return kOp == 0x21 ? uint32_t(int32_t(int16_t(v))) : v;
}
// The load into *dest (none for r0), or false when the general code has to make it.
template <uint32_t kOp, bool kAligned = false>
REC_INLINE bool rec_unit_fast_load(uint32_t* dest, uint32_t address) {
  if (rec_unit_fast_load_off<kOp, kAligned>(address)) return false;
  const uint32_t v = rec_unit_fast_loaded<kOp>(address);
  if (dest) *dest = v;
  return true;
}

REC_INLINE void rec_unit_fast_step(GuestContext* ctx, uint32_t target, uint32_t mask) {
  int32_t on = psx_load_delay_cached;
  if (on < 0) [[unlikely]] on = psx_load_delay_enabled();
  if (on) rec_unit_ram_load_step(ctx, target, mask);
}

[[gnu::noinline]] inline uint32_t rec_unit_read32(GuestContext* ctx, uint32_t address, uint32_t target,
                                                  uint32_t mask) {
  if (!rec_unit_fast_ram(address)) [[unlikely]] return psx_mem_read32_timed(ctx, address, target, mask);
  rec_unit_fast_step(ctx, target, mask);
  return psx_load32(rec_unit_ram_at(address, 4));
}

[[gnu::noinline]] inline uint32_t rec_unit_read16(GuestContext* ctx, uint32_t address, uint32_t target,
                                                  uint32_t mask) {
  if (!rec_unit_fast_ram(address)) [[unlikely]] return psx_mem_read16_timed(ctx, address, target, mask);
  rec_unit_fast_step(ctx, target, mask);
  return psx_load16(rec_unit_ram_at(address, 2));
}

[[gnu::noinline]] inline uint32_t rec_unit_read8(GuestContext* ctx, uint32_t address, uint32_t target,
                                                 uint32_t mask) {
  return psx_mem_read8_timed_inline(ctx, address, target, mask);
}

}  // namespace
