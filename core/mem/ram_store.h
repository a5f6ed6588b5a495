// The RAM end of the bus's store path, inline so that the interpreter's and
// translated code's stores to plain RAM take the same path without the
// generic dispatch. A store to a page with nothing to note costs a bit test.
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/run/translated_calls.h"
#include "core/timing/event_scheduler.h"

// Word stores the bus drops (bus.cpp). Only a store to the first 16 bytes
// of RAM or one made by the instruction at 0x1CE4 can be one.
bool psx_mem_stray_store(uint32_t p, uint32_t value);
inline bool psx_mem_stray_store_pc(uint32_t pc) { return pc == 0x00001CE4; }
inline bool psx_mem_may_be_stray_store(uint32_t p) { return p <= 0xF || psx_mem_stray_store_pc(last_store_pc); }

inline bool psx_mem_cache_isolated() {
  const GuestMemoryMap& m = psx_memory_map;
  return (*m.sr & kSrIsolateCache) && dma_activity.depth == 0 && m.host_store_depth == 0;
}

// Whether a RAM store at p may have something to note: the page is in the
// first 64 KB, in the text image guard's span, watched for native code or
// holds overlay-capture bits (psx_mem_store_note_pages and the capture
// summary), or the parity watch or the card probe is armed.
[[gnu::always_inline]] inline bool psx_mem_store_needs_notes(uint32_t p) {
  const uint32_t page = p >> 12;
  const uint32_t bits = psx_mem_store_note_pages[page >> 5] | overlay_capture_summary[page >> 5];
  return ((bits >> (page & 31)) & 1) | diag_ram_store_watchers;
}

// The notes a RAM store makes before the store itself (bus.cpp).
void psx_mem_ram_store_notes(uint32_t p, uint32_t value, uint32_t width);

// True when a RAM store at p needs nothing but its bytes: no notes, and for
// a word no chance of being a stray store. The first RAM page always has
// notes (code_dirty.cpp), so of the stray stores' tests only the PC's is
// left for a store without them.
[[gnu::always_inline]] inline bool psx_mem_ram_store_is_quiet(uint32_t p, uint32_t width) {
  return !psx_mem_store_needs_notes(p) && (width != 4 || !psx_mem_stray_store_pc(last_store_pc));
}

// The bytes of a quiet RAM store.
[[gnu::always_inline]] inline void psx_mem_ram_store_bytes(uint32_t p, uint32_t value, uint32_t width) {
  uint8_t* const ram = psx_memory_map.ram;
  if (width == 4) {
    psx_store32(ram + p, value);
  } else if (width == 2) {
    psx_store16(ram + p, uint16_t(value));
  } else {
    ram[p] = uint8_t(value);
  }
}

// The notes every RAM store makes, then the store itself.
[[gnu::always_inline]] inline void psx_mem_ram_store(uint32_t p, uint32_t value, uint32_t width) {
  if (psx_mem_store_needs_notes(p)) [[unlikely]] psx_mem_ram_store_notes(p, value, width);
  psx_mem_ram_store_bytes(p, value, width);
}

// A bus store below 8 MB of physical space that is known not to meet cache
// isolation, its count left to the caller: stray word stores dropped, then
// the RAM store.
[[gnu::always_inline]] inline void psx_mem_bus_store_ram_uncounted(uint32_t phys, uint32_t value, uint32_t width) {
  uint32_t p = phys & psx_memory_map.ram_mask;
  if (width == 4 && psx_mem_may_be_stray_store(p) && psx_mem_stray_store(p, value)) [[unlikely]] return;
  psx_mem_ram_store(p, value, width);
}

// The same, counted.
[[gnu::always_inline]] inline void psx_mem_bus_store_ram(uint32_t phys, uint32_t value, uint32_t width) {
  ++psx_memory_map.bus_store_count;
  psx_mem_bus_store_ram_uncounted(phys, value, width);
}

// True when a context store of `width` bytes at `address` goes through
// nothing but the bus's RAM path: no pre-store hook, render pass, access
// recorder, data-shard note or cache isolation, and the address in main RAM.
inline bool psx_mem_context_store_is_plain_ram(uint32_t address, uint32_t width) {
  return address < 0xC0000000 && (address & 0x1FFFFFFF) < kRamStoreBytes &&
         (psx_mem_access_watch & psx_mem_store_watch_bits(width)) == 0 && !psx_mem_cache_isolated();
}

// A store of `kWidth` bytes through the context's write slot, exactly as
// ctx->write8/16/32 does: when the slot is the bus's own and the store is a
// plain RAM store, the bus's RAM path inline. The caller sets the store-PC
// word first.
template <uint32_t kWidth>
[[gnu::always_inline]] inline void psx_mem_context_store(GuestContext* ctx, uint32_t address, uint32_t value) {
  static_assert(kWidth == 1 || kWidth == 2 || kWidth == 4);
  constexpr GuestWriteFn kBusWrite = kWidth == 4 ? psx_mem_write32 : kWidth == 2 ? psx_mem_write16 : psx_mem_write8;
  const GuestWriteFn write = kWidth == 4 ? ctx->write32 : kWidth == 2 ? ctx->write16 : ctx->write8;
  if (write == kBusWrite && psx_mem_context_store_is_plain_ram(address, kWidth)) [[likely]] {
    psx_mem_bus_store_ram(address & 0x1FFFFFFF, value, kWidth);
    return;
  }
  write(address, value);
}

inline void psx_mem_store8_inline(GuestContext* ctx, uint32_t address, uint32_t value) {
  psx_mem_context_store<1>(ctx, address, value);
}
inline void psx_mem_store16_inline(GuestContext* ctx, uint32_t address, uint32_t value) {
  psx_mem_context_store<2>(ctx, address, value);
}
inline void psx_mem_store32_inline(GuestContext* ctx, uint32_t address, uint32_t value) {
  psx_mem_context_store<4>(ctx, address, value);
}
