// The timed loads' main-RAM path, inline for the interpreter and translated
// code: the load's scoreboard step and RAM access charge, then RAM itself.
// Every other address, and RAM while something has to see the access, goes
// through the out-of-line timed reads, which do the same for RAM. `reads`
// is as for psx_load_delay_step_ram.
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/mem/memory_map.h"
#include "core/mem/timed_loads.h"

// True when a context read of `kWidth` bytes at `address` is a plain RAM
// read: the access recorder sees every read, a data-shard recording
// halfword and word reads, the debug RAM read trace word reads.
template <uint32_t kWidth>
[[gnu::always_inline]] inline bool psx_mem_read_is_plain_ram(uint32_t address) {
  if (address >= 0xC0000000 || (address & 0x1FFFFFFF) >= kRamStoreBytes) return false;
  return (psx_mem_access_watch & psx_mem_read_watch_bits(kWidth)) == 0;
}

// True when a read at `address` takes the road of the register `port`: the
// port in a segment below 0xC0000000, with no recording to see the read on
// its way through the bus.
[[gnu::always_inline]] inline bool psx_mem_read_is_port(uint32_t address, uint32_t port) {
  if (address >= 0xC0000000 || (address & 0x1FFFFFFF) != port) return false;
  return (psx_mem_access_watch & (kAccessWatchRecorder | kAccessWatchDataShard)) == 0;
}

// The same for a word read and GPUREAD's road.
[[gnu::always_inline]] inline bool psx_mem_read_is_gpuread(uint32_t address) {
  return psx_mem_read_is_port(address, kGpuReadAddress);
}

// A plain RAM read of `kWidth` bytes. Halfword and word addresses are
// aligned: guest code raises an address error before a misaligned load gets
// here.
template <uint32_t kWidth>
[[gnu::always_inline]] inline uint32_t psx_mem_read_plain_ram(uint32_t address) {
  const uint8_t* p = psx_memory_map.ram + (address & psx_memory_map.ram_mask & ~(kWidth - 1));
  if constexpr (kWidth == 1) return *p;
  if constexpr (kWidth == 2) return psx_load16(p);
  if constexpr (kWidth == 4) return psx_load32(p);
}

template <uint32_t kWidth, bool kOneRegister>
[[gnu::always_inline]] inline uint32_t psx_mem_read_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                 uint32_t reads) {
  if (!psx_mem_read_is_plain_ram<kWidth>(address)) [[unlikely]] {
    const uint32_t mask = kOneRegister ? 1u << reads : reads;
    if constexpr (kWidth == 1) return psx_mem_read8_timed(ctx, address, target, mask);
    if constexpr (kWidth == 2) return psx_mem_read16_timed(ctx, address, target, mask);
    if constexpr (kWidth == 4) return psx_mem_read32_timed(ctx, address, target, mask);
  }
  psx_load_delay_step_ram<kOneRegister>(ctx, target, reads);
  return psx_mem_read_plain_ram<kWidth>(address);
}

template <bool kOneRegister = false>
[[gnu::always_inline]] inline uint32_t psx_mem_read8_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                  uint32_t reads) {
  return psx_mem_read_timed_inline<1, kOneRegister>(ctx, address, target, reads);
}

template <bool kOneRegister = false>
[[gnu::always_inline]] inline uint32_t psx_mem_read16_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                   uint32_t reads) {
  return psx_mem_read_timed_inline<2, kOneRegister>(ctx, address, target, reads);
}

template <bool kOneRegister = false>
[[gnu::always_inline]] inline uint32_t psx_mem_read32_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                   uint32_t reads) {
  return psx_mem_read_timed_inline<4, kOneRegister>(ctx, address, target, reads);
}
