// Stores to main RAM from a fast path: the RAM cells stores go through, the
// page tests, the charges and stores of a self-loop's turns known quiet, and
// the spans of loads and stores tested once.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/mem/memory_map.h"
#include "core/mem/ram_store.h"
#include "core/run/translated_calls.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_words.h"
#include "recompiled/unit/inline.h"
#include "recompiled/unit/ram_loads.h"

namespace {

// Guest RAM as translated code's stores see it: one cell type, which no host
// word of the runtime or the context has, so that the compiler keeps
// registers, the RAM base and mask and the counters across a store. Every
// width goes through the same union, so that stores of different widths at
// addresses the compiler cannot tell apart stay in their order (the three
// types alone would let it reorder them). Every read of RAM goes through
// bytes or memcpy, which see the cells. Packed: guest code may store
// unaligned.
enum class RecRamWord : uint32_t {};
enum class RecRamHalf : uint16_t {};
enum class RecRamByte : uint8_t {};
union __attribute__((packed)) RecRamCell {
  RecRamWord word;
  RecRamHalf half;
  RecRamByte byte;
};

REC_INLINE void rec_unit_ram_put(uint8_t* at, uint32_t v, uint32_t width) {
  RecRamCell* cell = reinterpret_cast<RecRamCell*>(at);
  if (width == 4) {
    cell->word = RecRamWord(v);
  } else if (width == 2) {
    cell->half = RecRamHalf(uint16_t(v));
  } else {
    cell->byte = RecRamByte(uint8_t(v));
  }
}

// A store of the fast path at `at` in the RAM store, made as the bus's RAM
// path makes it: the RAM store of `width` bytes of v. A page with notes (not
// `clean`) takes the bus's whole path, with the store-PC word that its notes
// and filter read; the first 64 KB always has notes, so only the store at pc
// 0x1CE4 is left of the bus's stray-store test on the others, decided here
// at compile time. The bus's count and, off the bus's path, the store-PC
// word wait for rec_unit_stores_made: nothing reads them before it.
REC_INLINE void rec_unit_store_ram(uint32_t pc, uint32_t address, uint32_t v, uint32_t width, uint8_t* at,
                                   bool clean) {
  if (!clean || (width == 4 && psx_mem_stray_store_pc(pc))) [[unlikely]] {
    last_store_pc = pc;
    psx_mem_bus_store_ram_uncounted(address, width == 4 ? v : v & ((1u << (width * 8)) - 1), width);
    return;
  }
  rec_unit_ram_put(at, v, width);
}

// The `count` stores a fast path made since it last noted them, the last at
// `pc`: the bus's count and the store-PC word as the bus's path leaves
// them, before anything that could read them runs. The fast path's next
// block end then knows that it follows a store (`calm`, fast_guard.h).
REC_INLINE void rec_unit_note_stores(uint32_t count, uint32_t pc) {
  psx_memory_map.bus_store_count += count;
  last_store_pc = pc;
}
#define rec_unit_stores_made(count, pc) (rec_unit_note_stores(count, pc), calm |= kRecCalmStored)

// Whether a RAM store at `address` has no notes to make.
REC_INLINE bool rec_unit_page_clean(uint32_t address) {
  return !psx_mem_store_needs_notes(address & psx_memory_map.ram_mask);
}

// What one turn of a block that loops on itself charges: its cycles and
// its stores. With `ahead`, counting its turns known quiet charges all of
// theirs at once, with their block ends' refusals, and those turns charge
// nothing: none of them can be seen from outside until one leaves them,
// which gives back what was charged ahead of it (rec_unit_turns_back).
struct RecTurnCost {
  uint32_t cycles = 0;
  uint32_t stores = 0;
  bool ahead = false;
};
REC_INLINE void rec_unit_turns_ahead(uint32_t turns, RecTurnCost cost) {
  psx_scheduler.cycle += uint64_t(turns) * cost.cycles;
  psx_irq_words.quiet_left -= int32_t(turns);
  psx_memory_map.bus_store_count += uint64_t(turns) * cost.stores;
}
// Leaves the turns known quiet inside one of them, which made `made` of its
// cycles and noted `noted` of its stores as a turn not known quiet would
// have by now: the rest given back, the turn goes on as such a turn.
[[gnu::cold, gnu::noinline]] inline void rec_unit_turns_give_back(uint32_t turns, RecTurnCost cost, uint32_t made,
                                                                  uint32_t noted) {
  psx_scheduler.cycle -= uint64_t(turns) * cost.cycles - made;
  psx_irq_words.quiet_left += int32_t(turns);
  psx_memory_map.bus_store_count -= uint64_t(turns) * cost.stores - noted;
}
REC_INLINE void rec_unit_turns_back(uint32_t turns, RecTurnCost cost, uint32_t made, uint32_t noted) {
  if (cost.ahead && turns) rec_unit_turns_give_back(turns, cost, made, noted);
}

// rec_unit_page_clean for the one store group of a block that loops on
// itself, or its one store, in a turn not known quiet: `page` keeps the page
// it found clean (kRecNoPage when it found notes) for the turns known quiet
// after it.
constexpr uint32_t kRecNoPage = 0xFFFFFFFFu;  // no page number is that high
REC_INLINE bool rec_unit_page_clean_turn(uint32_t& page, uint32_t address) {
  const bool clean = rec_unit_page_clean(address);
  page = clean ? address >> 12 : kRecNoPage;
  return clean;
}
// In a turn known quiet such a store on the page of the turn before finds
// it clean: only that turn's own stores, which give a page no notes, ran
// since its test. On another page the turn leaves those turns first, so that
// the notes see every word exact.
REC_INLINE bool rec_unit_page_left(uint32_t page, uint32_t address) { return address >> 12 != page; }

// A store of `kWidth` bytes of a fast path, or false when the general code
// has to make it: off RAM or in KSEG2, and unaligned when `kAligned` asks.
// The RAM mask is narrower than the physical address.
template <uint32_t kWidth, bool kAligned = false>
REC_INLINE bool rec_unit_fast_store(uint32_t pc, uint32_t address, uint32_t v) {
  if (rec_unit_store_off_ram(address) || (kAligned && __builtin_expect(address & (kWidth - 1), 0))) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask),
                     rec_unit_page_clean(address));
  return true;
}
// The same in a turn known quiet, false for a store to a page with notes as
// well, which that turn makes through rec_unit_fast_store with the
// registers written back, as its notes run out of line.
template <uint32_t kWidth, bool kAligned = false>
REC_INLINE bool rec_unit_fast_store_clean(uint32_t pc, uint32_t address, uint32_t v) {
  if (rec_unit_store_off_ram(address) || (kAligned && __builtin_expect(address & (kWidth - 1), 0))) return false;
  if (!rec_unit_page_clean(address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask), true);
  return true;
}
// The same for the one store of a block that loops on itself, outside any
// group, its page noted by rec_unit_page_clean_turn; in a turn known quiet
// (rec_unit_fast_store_kept) false on a page other than that one.
template <uint32_t kWidth>
REC_INLINE bool rec_unit_fast_store_turn(uint32_t pc, uint32_t address, uint32_t v, uint32_t& page) {
  if (rec_unit_store_off_ram(address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask),
                     rec_unit_page_clean_turn(page, address));
  return true;
}
template <uint32_t kWidth>
REC_INLINE bool rec_unit_fast_store_kept(uint32_t pc, uint32_t address, uint32_t v, uint32_t page) {
  if (rec_unit_store_off_ram(address) || rec_unit_page_left(page, address)) return false;
  rec_unit_store_ram(pc, address, v, kWidth, psx_memory_map.ram + (address & psx_memory_map.ram_mask), true);
  return true;
}

// The same for the one store of a block that loops on itself, outside any
// group, whose turn works its address out within a range that the turns
// known quiet were counted in only when all of it lay in clean pages of main
// RAM below KSEG2, in one stretch of the RAM store (rec_unit_range_at): in
// such a turn it stores without a test, at `range_at` plus its address.
// Other turns make it as rec_unit_fast_store does.
template <uint32_t kWidth>
REC_INLINE void rec_unit_fast_store_ranged(uint32_t pc, uint32_t address, uint32_t v, uintptr_t range_at) {
  rec_unit_store_ram(pc, address, v, kWidth, reinterpret_cast<uint8_t*>(range_at + address), true);
}

// The range of bytes that store may reach in any turn: `size` bytes from
// `first`. `kept` is false for a block without one.
struct RecStoreRange {
  bool kept = false;
  uint32_t first = 0;
  uint32_t size = 0;
};

// When every byte of the range lies in main RAM below KSEG2, in pages
// without notes, and the RAM mask does not fold it: what added to an
// address of the range points at its byte in the RAM store; else 0. Nothing
// a quiet turn does gives a page notes.
[[gnu::noinline]] inline uintptr_t rec_unit_range_at(RecStoreRange range) {
  const uint32_t last = range.first + (range.size - 1);
  if (last < range.first || last >= 0xC0000000u) return 0;
  if ((range.first & 0x1FFFFFFF) > kRamStoreBytes - range.size) return 0;
  const uint32_t offset = range.first & psx_memory_map.ram_mask;
  if (offset > psx_memory_map.ram_mask - (range.size - 1)) return 0;
  for (uint32_t page = range.first & ~0xFFFu;; page += 0x1000) {
    if (!rec_unit_page_clean(page)) return 0;
    if (page >= (last & ~0xFFFu)) break;
  }
  return reinterpret_cast<uintptr_t>(psx_memory_map.ram) + offset - range.first;
}
inline uintptr_t rec_unit_no_range_at;  // what a block end without a range is given

// Whether the bytes from `base` + `lo` to `base` + `hi` (less than a page
// apart) lie in one page of main RAM below KSEG2, with `base` aligned as
// `align` asks; then `at` points at the first of them in the RAM store, and
// the loads and stores of a fast path between them need no test of their
// own. Physical bits 23 to 28 clear put the first in RAM; its offset in the
// page leaves room for the rest.
REC_INLINE bool rec_unit_span_ram(uint8_t*& at, uint32_t base, int32_t lo, int32_t hi, uint32_t align = 0) {
  const uint32_t first = base + uint32_t(lo);
  if (__builtin_expect((first & 0x1F800FFFu) > 0xFFFu - uint32_t(hi - lo), 0)) return false;
  if (__builtin_expect(first >= 0xC0000000u, 0)) return false;
  if (__builtin_expect((base & align) != 0, 0)) return false;
  at = psx_memory_map.ram + (first & psx_memory_map.ram_mask);
  return true;
}
// The same for the store group of a block that loops on itself whose base
// moves by the same step every turn, in a turn known quiet: the span lies in
// the page that rec_unit_page_turns tested. With `kStride`, the last span the
// turn before opened was this one, and the base moved by it since: in one
// page the bytes move as the base does.
template <int32_t kStride = 0>
REC_INLINE void rec_unit_span_turn(uint8_t*& at, uint32_t base, int32_t lo) {
  if constexpr (kStride != 0) {
    at += kStride;
  } else {
    at = psx_memory_map.ram + ((base + uint32_t(lo)) & psx_memory_map.ram_mask);
  }
}

// The store group of such a block as the turn after a block end finds it:
// its base's value then, the bytes it reaches from the base, the alignment
// the base needs and the base's step a turn. `kept` is false for a block
// without such a group.
struct RecPageTurns {
  bool kept = false;
  uint32_t base = 0;
  int32_t lo = 0, hi = 0;
  uint32_t align = 0;
  int32_t stride = 0;
};

// How many of `turns` turns known quiet, from the next on, find the group
// in one clean page of main RAM: the next turn's span lies in RAM in a page
// without notes, and the steps of the base keep the spans of those turns in
// it. Nothing a quiet turn does gives a page notes.
[[gnu::noinline]] inline uint32_t rec_unit_page_turns(uint32_t turns, RecPageTurns p) {
  uint8_t* at;
  if (!rec_unit_span_ram(at, p.base, p.lo, p.hi, p.align)) return 0;
  const uint32_t first = p.base + uint32_t(p.lo);
  if (!rec_unit_page_clean(first)) return 0;
  const uint32_t offset = first & 0xFFFu, room = 0xFFFu - uint32_t(p.hi - p.lo);  // offset <= room
  uint32_t in_page;
  if (p.stride > 0) {
    in_page = (room - offset) / uint32_t(p.stride) + 1;
  } else if (p.stride < 0) {
    in_page = offset / (0u - uint32_t(p.stride)) + 1;
  } else {
    return turns;
  }
  return turns < in_page ? turns : in_page;
}

// The loads inside such a span.
REC_INLINE uint32_t rec_unit_at32(const uint8_t* at) { return psx_load32(at); }
REC_INLINE uint32_t rec_unit_at16(const uint8_t* at) { return psx_load16(at); }
REC_INLINE uint32_t rec_unit_at8(const uint8_t* at) { return *at; }

// A store of `kWidth` bytes inside such a span; `clean` says that its page
// has no notes, and nothing since the test can have given it some.
template <uint32_t kWidth>
REC_INLINE void rec_unit_span_store(uint32_t pc, uint32_t address, uint32_t v, uint8_t* at, bool clean) {
  rec_unit_store_ram(pc, address, v, kWidth, at, clean);
}

}  // namespace
