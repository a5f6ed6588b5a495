/*
 * Keeps two views of the same events: a ring of full records and a hash table of counts per
 * physical address. The running total both numbers a record and picks its slot. The writer may
 * claim a free table slot, while the count query uses the same search without claiming. Entries
 * are never removed and nothing is locked.
 */
#include "diag/unresolved_log.h"

#include "core/exec/exec.h"

namespace {

constexpr uint32_t kRecords = 65536;
constexpr uint32_t kTargets = 1024;
constexpr uint32_t kProbeSteps = 512;

struct TargetCount {
  uint32_t physical;  // 0: free
  uint64_t count;
};

DiagUnresolvedRecord g_records[kRecords];
uint64_t g_total = 0;
TargetCount g_targets[kTargets];
uint32_t g_distinct = 0;

// Two neighbouring slots per step from the address's home slot; the first
// slot holding it or the first free one wins.
TargetCount* find_slot(uint32_t physical, bool claim) {
  // Drops the two low bits, so neighbouring words get neighbouring homes: 0x1008 >> 2 is 0x402,
  // which masks to slot 2.
  uint32_t slot = (physical >> 2) & (kTargets - 1);
  // 512 steps of two slots visit all 1024 slots once.
  for (uint32_t step = 0; step < kProbeSteps; ++step, slot = (slot + 2) & (kTargets - 1)) {
    for (uint32_t pair = 0; pair < 2; ++pair) {
      TargetCount& entry = g_targets[(slot + pair) & (kTargets - 1)];
      if (entry.physical == physical) return &entry;
      // With no removals, a free slot proves that the address is not stored further along.
      if (entry.physical == 0) return claim ? &entry : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

void diag_unresolved_dispatch_note(uint32_t target, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1) {
  g_records[g_total & (kRecords - 1)] = {g_total, target, physical, ra, a0, a1, uint32_t(psx_host_frame_counter)};
  ++g_total;
  TargetCount* entry = physical != 0 ? find_slot(physical, true) : nullptr;
  if (entry == nullptr) return;  // a full table drops the target
  if (entry->physical == 0) {
    entry->physical = physical;
    ++g_distinct;
  }
  ++entry->count;
}

uint64_t diag_unresolved_dispatch_total() { return g_total; }

// The index is only masked: one older than the ring returns the newer record in that slot, which
// its seq reveals.
DiagUnresolvedRecord diag_unresolved_dispatch_get(uint64_t index) { return g_records[index & (kRecords - 1)]; }

uint32_t diag_unresolved_distinct_count() { return g_distinct; }

uint64_t diag_unresolved_target_count(uint32_t physical) {
  const TargetCount* entry = physical != 0 ? find_slot(physical, false) : nullptr;
  return entry != nullptr ? entry->count : 0;
}
