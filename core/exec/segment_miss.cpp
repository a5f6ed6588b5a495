// Segment misses: dispatches of a pc that has no static entry while another
// segment's form of the same physical address has one, and BIOS table hits
// reached through a non-canonical segment.
#include <cstring>

#include "core/exec/exec.h"

namespace {

// Records dispatches whose pc lacks an entry while another segment's form of the same physical
// address has one. A lookup masks the pc and tries the other forms in a fixed order; a hit is
// appended to a ring of the latest misses and counted in a hash table by pc. The ring overwrites
// its oldest entries while the table keeps its rows until a reset, so the top list can name misses
// the ring has lost.
constexpr uint32_t kUniqueSlots = 1024;
constexpr uint32_t kProbeSteps = 512;

struct SegmentMissLog {
  SegmentMissEntry ring[kSegmentMissRecords];
  uint64_t total;
  SegmentMissSlot slots[kUniqueSlots];
  uint32_t unique;
};
SegmentMissLog log_state;

void count_unique(uint32_t pc, uint32_t canonical, uint32_t kind) {
  if (pc == 0) return;
  // Two neighbouring slots a step, so 512 steps visit all 1024 once. 0x80010000 and 0xA0010000
  // both start at slot 0, and in an empty table the later one takes slot 1. With the table full a
  // new pc goes uncounted, though the ring still has it.
  for (uint32_t i = 0; i < kProbeSteps; ++i) {
    for (uint32_t k = 0; k < 2; ++k) {
      SegmentMissSlot& slot = log_state.slots[((pc >> 2) + 2 * i + k) % kUniqueSlots];
      if (slot.pc == pc) {
        ++slot.count;
        return;
      }
      if (slot.pc == 0) {
        slot = {pc, canonical, kind, 1};
        ++log_state.unique;
        return;
      }
    }
  }
}

void append(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind) {
  uint64_t seq = log_state.total++;
  log_state.ring[seq % kSegmentMissRecords] = {seq, pc, canonical, ra, sp, frame, kind};
  count_unique(pc, canonical, kind);
}

// Whether a comes before b in the top list: count descending, address ascending.
bool ranks_before(const SegmentMissSlot& a, const SegmentMissSlot& b) {
  return a.count != b.count ? a.count > b.count : a.pc < b.pc;
}

}  // namespace

uint32_t psx_segment_miss_log_game(uint32_t pc, SegmentEntryTest test, uint32_t ra, uint32_t sp, uint32_t frame) {
  if (!test || test(pc)) return 0;
  uint32_t phys = pc & 0x1FFFFFFF;
  uint32_t canonical;
  // Below 0x20000000 the pc is its own physical address, which has just failed the test.
  if (pc >= 0x20000000 && test(phys)) {
    // 0 is also the answer for no alias, so address zero is not logged.
    if (phys == 0) return 0;
    canonical = phys;
  } else if (phys + 0x80000000 != pc && test(phys + 0x80000000)) {
    canonical = phys + 0x80000000;
  } else if (phys + 0xA0000000 != pc && test(phys + 0xA0000000)) {
    canonical = phys + 0xA0000000;
  } else {
    return 0;
  }
  append(pc, canonical, ra, sp, frame, 0);
  return canonical;
}

void psx_segment_miss_log_bios(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind) {
  append(pc, canonical, ra, sp, frame, kind);
}

void psx_segment_miss_log(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame) {
  append(pc, canonical, ra, sp, frame, 0);
}

uint32_t psx_segment_miss_find_alias(uint32_t pc, SegmentEntryTest test) {
  if (!test) return 0;
  uint32_t phys = pc & 0x1FFFFFFF;
  if (pc >= 0x20000000 && test(phys)) return phys;
  if (phys + 0x80000000 != pc && test(phys + 0x80000000)) return phys + 0x80000000;
  if (phys + 0xA0000000 != pc && test(phys + 0xA0000000)) return phys + 0xA0000000;
  return 0;
}

uint64_t psx_segment_miss_total() { return log_state.total; }
uint32_t psx_segment_miss_unique() { return log_state.unique; }

// The index is a ring position, not an age: once the ring has wrapped, the oldest entry is at
// total % kSegmentMissRecords.
void psx_segment_miss_entry(SegmentMissEntry* out, uint32_t index) {
  if (out) *out = log_state.ring[index % kSegmentMissRecords];
}

const char* psx_segment_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

uint32_t psx_segment_miss_top(uint32_t* pcs, uint32_t* canonicals, uint64_t* counts, uint32_t* kinds, uint32_t n) {
  const SegmentMissSlot* previous = nullptr;
  for (uint32_t filled = 0; filled < n; ++filled) {
    const SegmentMissSlot* best = nullptr;
    for (const SegmentMissSlot& slot : log_state.slots) {
      // Each pass takes the best slot ranking strictly after the last one written. Pcs are unique
      // in the table, so equal counts neither repeat nor drop a row.
      if (slot.pc == 0 || (previous && !ranks_before(*previous, slot))) continue;
      if (!best || ranks_before(slot, *best)) best = &slot;
    }
    if (!best) return filled;
    if (pcs) pcs[filled] = best->pc;
    if (canonicals) canonicals[filled] = best->canonical;
    if (counts) counts[filled] = best->count;
    if (kinds) kinds[filled] = best->kind;
    previous = best;
  }
  return n;
}

void psx_segment_miss_reset() { std::memset(&log_state, 0, sizeof log_state); }
