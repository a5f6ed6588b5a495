/*
 * Counts mismatches in a fixed hash table keyed by site_ra and wild_pc, and latches the first one
 * with its frame and exception state. A key lives within 16 slots of its home. Entries are not
 * removed, so a search may stop at the first unused slot.
 */
#include "diag/stall_pairs.h"

#include "core/exec/exec.h"
#include "core/timing/irq.h"

namespace {

constexpr uint32_t kSlots = 1024;
constexpr uint32_t kProbes = 16;

StallPair g_pairs[kSlots];
uint32_t g_distinct = 0;
StallFirstMismatch g_first{};

}  // namespace

void diag_stall_pair_note(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
  const uint32_t frame = uint32_t(psx_host_frame_counter);
  if (!g_first.latched) g_first = {site_ra, wild_pc, site_sp, guest_sp, frame, uint8_t(psx_irq_in_exception()), 1};
  // The mask needs kSlots to stay a power of two.
  const uint32_t home = ((site_ra * 433u) ^ (wild_pc * 567u)) & (kSlots - 1);
  for (uint32_t probe = 0; probe < kProbes; ++probe) {
    StallPair& pair = g_pairs[(home + probe) & (kSlots - 1)];
    if (pair.used && pair.site_ra == site_ra && pair.wild_pc == wild_pc) {
      ++pair.count;
      return;
    }
    if (!pair.used) {
      // The stack pointers and the frame stay those of the pair's first mismatch; repeats only
      // raise the count.
      pair = {site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
      ++g_distinct;
      return;
    }
  }
  // A full neighbourhood still counts the mismatch, at its home slot.
  ++g_pairs[home].count;
}

bool diag_stall_pair_hottest(StallPair* hottest, uint32_t* distinct) {
  *distinct = g_distinct;
  const StallPair* best = nullptr;
  for (const StallPair& pair : g_pairs) {
    if (pair.used && (best == nullptr || pair.count > best->count)) best = &pair;
  }
  if (best == nullptr) {
    *hottest = {};
    return false;
  }
  *hottest = *best;
  return true;
}

StallFirstMismatch diag_stall_first_mismatch() { return g_first; }
