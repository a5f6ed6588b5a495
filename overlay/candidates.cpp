/*
 * Keeps the registered native functions and decides whether one may run for a guest address.
 * Registration copies a manifest function into the candidate table and enters its index in the pc
 * hash, the start bitmap and the page lists. Lookups go either by exact entry pc or by an address
 * inside a function, and the latter are remembered in a small cache tied to the registration
 * generation. Validity rests on page generation sums, with a CRC of guest RAM computed only when
 * the sum or the state leaves the answer open. Candidates are not removed here, so an index stays
 * usable after a function turns stale or is blacklisted.
 */
#include "overlay/candidates.h"

#include "core/core.h"
#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "overlay/switch_words.h"

OverlayCandidate overlay_candidates[kOverlayCandidateCap];
int32_t overlay_candidate_count;
OverlayCandidateCounters overlay_candidate_counters;

namespace {

constexpr uint32_t kRamSpan = 0x800000;
// Twice the candidate cap of 32768, so the table stays at least half empty and probes reach a free
// slot. It must remain a power of two, because slots are found by masking.
constexpr uint32_t kHashSlots = 65536;
constexpr uint32_t kPages = kRamSpan / 4096;
constexpr int32_t kPageLinkCap = 0x40000;
constexpr uint32_t kLazySlots = 16384;

struct PcSlot {
  uint32_t pc;  // 0 = empty
  int32_t first;
};
PcSlot pc_hash[kHashSlots];
uint32_t start_bits[kRamSpan / 4 / 32];

// Page lists of candidates, links numbered from 1 so that zeroed storage is empty.
int32_t page_head[kPages];
// One element more than the cap, since link 0 means the end of a list.
int32_t link_candidate[kPageLinkCap + 1];
int32_t link_next[kPageLinkCap + 1];
int32_t link_count;
bool links_overflowed;

struct LazyEntry {
  uint32_t key;
  uint32_t generation;
  int32_t result;
};
// Direct-mapped: two keys that share a slot overwrite each other, which costs a new search but
// gives no wrong answer, as the full key is compared.
LazyEntry lazy_cache[kLazySlots];
uint32_t registration_generation;
// Counts candidates whose recorded state is valid, so each change into or out of that state must
// adjust it.
int32_t registered_valid;

// Only the low 16 bits of the pc reach the result: 0x10000 and 0x20000 both start at slot 0, and
// linear probing separates them.
uint32_t home_slot(uint32_t pc) { return (pc * 31153u) & (kHashSlots - 1); }

// Subtracting from the size avoids the overflow that start + length could have. With 0x200000
// bytes of RAM, start 0x1FFFF0 accepts length 0x10 and refuses 0x14.
bool range_in_ram(uint32_t start, uint32_t length) {
  const uint32_t size = psx_memory_map.ram_size;
  return start < size && length <= size - start;
}

// Covers jr and jalr, the opcodes from 1 to 7, the branch-likely opcodes and the coprocessor
// branches. It is wider than the set allowed in vetted code, because it judges what sits in a
// delay slot.
bool is_branch_or_jump(uint32_t word) {
  const uint32_t op = word >> 26;
  if (op == 0) return (word & 0x3F) == 8 || (word & 0x3F) == 9;
  if (op >= 1 && op <= 7) return true;
  if (op >= 0x14 && op <= 0x17) return true;
  return op >= 0x10 && op <= 0x13 && ((word >> 21) & 0x1F) == 8;
}

// The whole four-byte word has to fit in one range: for start 0x1000 and length 8, 0x1004 passes
// and 0x1008 does not.
bool inside_ranges(uint32_t address, const uint32_t* starts, const uint32_t* lengths, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (address >= starts[i] && address - starts[i] + 4 <= lengths[i]) return true;
  }
  return false;
}

bool contains(const OverlayCandidate& c, uint32_t physical) {
  for (int32_t i = 0; i < c.range_count; ++i) {
    if (physical >= c.range_start[i] && physical - c.range_start[i] < c.range_length[i]) return true;
  }
  return false;
}

// Enters the candidate once in the list of each 4 KB page it touches. A range at 0x1FF0 of length
// 0x20 ends at 0x200F and so is linked to pages 1 and 2.
void link_pages(int32_t index) {
  const OverlayCandidate& c = overlay_candidates[index];
  uint32_t linked_last = ~0u;
  for (int32_t r = 0; r < c.range_count; ++r) {
    if (c.range_start[r] >= kRamSpan || c.range_length[r] == 0) continue;
    const uint32_t first = c.range_start[r] / 4096;
    uint32_t last = (c.range_start[r] + c.range_length[r] - 1) / 4096;
    if (last >= kPages) last = kPages - 1;
    for (uint32_t page = first; page <= last; ++page) {
      if (page == linked_last) continue;
      bool present = false;
      // Ranges need not be sorted, so a page may return after others; the list itself is searched
      // to avoid a second link.
      for (int32_t l = page_head[page]; l != 0; l = link_next[l]) present |= link_candidate[l] == index;
      if (present) continue;
      if (link_count == kPageLinkCap) {
        // The candidate may be left partly linked here. The flag makes overlay_lazy_find scan the
        // whole table from now on.
        links_overflowed = true;
        return;
      }
      const int32_t l = ++link_count;
      link_candidate[l] = index;
      link_next[l] = page_head[page];
      page_head[page] = l;
      linked_last = page;
    }
  }
}

// Only a change from valid counts as an invalidation, so repeated calls do not lower the count
// twice.
void set_state_stale(OverlayCandidate& c) {
  if (c.state == kCandidateValid) {
    ++overlay_candidate_counters.invalidations;
    if (registered_valid > 0) --registered_valid;
  }
  c.state = kCandidateStale;
}

}  // namespace

bool overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t* crc) {
  // The CRC runs on across ranges as if their bytes were joined, so the order of the ranges
  // matters. It is complemented once, after the last.
  uint32_t value = 0xFFFFFFFF;
  for (int32_t i = 0; i < count; ++i) {
    if (!range_in_ram(starts[i], lengths[i])) {
      *crc = 0;
      return false;
    }
    value = psx_crc32_update(value, psx_memory_map.ram + starts[i], lengths[i]);
  }
  *crc = ~value;
  return true;
}

uint32_t overlay_ranges_generation_sum(const uint32_t* starts, const uint32_t* lengths, int32_t count) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (starts[i] < kRamSpan && lengths[i] != 0 && range_in_ram(starts[i], lengths[i])) {
      sum += psx_mem_page_generation_sum(starts[i], lengths[i]);
    }
  }
  return sum;
}

int32_t overlay_vet_code_ranges(const uint32_t* starts, const uint32_t* lengths, int32_t count) {
  if (count <= 0 || count > kOverlayMaxRanges || psx_memory_map.ram == nullptr) return 0;
  // Shape and bounds are settled for all ranges first, because the second pass reads RAM without
  // further checks.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = starts[i];
    const uint32_t length = lengths[i];
    if ((start & 3) || length < 4 || (length & 3) || start >= kRamSpan || !range_in_ram(start, length)) return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    for (uint32_t offset = 0; offset < lengths[i]; offset += 4) {
      const uint32_t address = starts[i] + offset;
      const uint32_t word = psx_load32(psx_memory_map.ram + address);
      const uint32_t op = word >> 26;
      const uint32_t rs = (word >> 21) & 0x1F;
      const uint32_t rt = (word >> 16) & 0x1F;
      if (op >= 0x14 && op <= 0x17) return 0;
      // Of the opcode 1 group only bltz, bgez, bltzal and bgezal are accepted.
      if (op == 1 && rt != 0 && rt != 1 && rt != 16 && rt != 17) return 0;
      if (op >= 0x10 && op <= 0x13 && rs == 8) return 0;
      const bool jump = (op == 0 && ((word & 0x3F) == 8 || (word & 0x3F) == 9)) || (op >= 1 && op <= 7);
      if (!jump) continue;
      const uint32_t slot = address + 4;
      // The delay slot may lie in another range than its jump, but must lie in one. With a single
      // range at 0x1000 of length 8, a jr at 0x1004 needs 0x1008 and is refused.
      if (slot >= 0x7FFFFC || !inside_ranges(slot, starts, lengths, count)) return 0;
      if (is_branch_or_jump(psx_load32(psx_memory_map.ram + slot))) return 0;
    }
  }
  return 1;
}

// Code that does not match RAM is still registered, but as stale, so it can become valid once the
// guest loads the right bytes. Only a full table or an invalid function is turned away, and only
// the full table counts as dropped.
int32_t overlay_register_candidates(uint32_t pc, OverlayFunctionFn entry, const OverlayManifestFunction& function,
                                    uint32_t owner, uint8_t backend_rank) {
  if (overlay_candidate_count == kOverlayCandidateCap) {
    ++overlay_candidate_counters.dropped;
    return 0;
  }
  if (!overlay_function_valid(function)) return 0;
  const int32_t index = overlay_candidate_count++;
  OverlayCandidate& c = overlay_candidates[index];
  c = OverlayCandidate{};
  c.pc = pc & 0x1FFFFFFF;
  // The top three bits are kept apart from the physical pc: entry 0x80010000 has segment
  // 0x80000000.
  c.segment = function.entry & 0xE0000000;
  c.native_entry = entry;
  c.owner = owner;
  c.backend_rank = backend_rank;
  c.range_count = function.range_count;
  c.expected_crc = function.expected_crc;
  bool all_in_ram = true;
  for (int32_t r = 0; r < function.range_count; ++r) {
    c.range_start[r] = function.range_start[r] & 0x1FFFFFFF;
    c.range_length[r] = function.range_length[r];
    if (range_in_ram(c.range_start[r], c.range_length[r])) {
      psx_mem_watch_native_pages(c.range_start[r], c.range_length[r]);
    } else {
      all_in_ram = false;
    }
  }
  c.generation_sum = overlay_ranges_generation_sum(c.range_start, c.range_length, c.range_count);
  uint32_t crc = 0;
  const bool intact = all_in_ram && overlay_ranges_crc(c.range_start, c.range_length, c.range_count, &crc) &&
                      crc == c.expected_crc && overlay_vet_code_ranges(c.range_start, c.range_length, c.range_count);
  c.state = intact ? kCandidateValid : kCandidateStale;

  // Higher ranks first; among equal ranks the newest first.
  c.next = -1;
  for (uint32_t probe = 0, slot = home_slot(c.pc); probe < kHashSlots; ++probe, slot = (slot + 1) & (kHashSlots - 1)) {
    PcSlot& s = pc_hash[slot];
    if (s.pc == 0) {
      s = {c.pc, index};
      break;
    }
    if (s.pc != c.pc) continue;
    // Walking the address of the link treats head and middle alike. With ranks 2 and 1 in the
    // chain, a new rank 1 goes between them.
    int32_t* link = &s.first;
    while (*link >= 0 && overlay_candidates[*link].backend_rank > backend_rank) link = &overlay_candidates[*link].next;
    c.next = *link;
    *link = index;
    break;
  }
  overlay_start_bit_set(c.pc);
  link_pages(index);
  // Makes the remembered lazy lookups out of date. Zero is skipped on wrap because untouched cache
  // entries hold it.
  if (++registration_generation == 0) registration_generation = 1;
  if (intact) ++registered_valid;
  return 1;
}

// An unchanged sum settles valid and stale candidates without reading the code. Otherwise the CRC
// and the code check decide, and a stale candidate may turn valid again. A blacklisted one goes
// through the CRC too but is refused whatever it gives.
int32_t overlay_candidate_valid(int32_t index) {
  OverlayCandidate& c = overlay_candidates[index];
  OverlayCandidateCounters& k = overlay_candidate_counters;
  const uint32_t sum = overlay_ranges_generation_sum(c.range_start, c.range_length, c.range_count);
  if (sum == c.generation_sum) {
    if (c.state == kCandidateStale) return 0;
    if (c.state == kCandidateValid) {
      ++k.gen_fastpath;
      return 1;
    }
  }
  ++k.reval_attempts;
  uint32_t crc = 0;
  const bool in_ram = overlay_ranges_crc(c.range_start, c.range_length, c.range_count, &crc);
  k.last_crc = crc;
  // Stored even if the comparison then fails, so the next call on unchanged pages can refuse a
  // stale candidate at once.
  c.generation_sum = sum;
  if (in_ram && crc == c.expected_crc && c.state != kCandidateBlacklisted &&
      overlay_vet_code_ranges(c.range_start, c.range_length, c.range_count)) {
    if (c.state != kCandidateValid) {
      c.state = kCandidateValid;
      ++k.revalidations;
      ++registered_valid;
    }
    return 1;
  }
  ++k.reval_crc_miss;
  if (c.state != kCandidateBlacklisted) set_state_stale(c);
  ++k.stale_blocked;
  return 0;
}

int32_t overlay_candidate_first(uint32_t physical) {
  for (uint32_t probe = 0, slot = home_slot(physical); probe < kHashSlots;
       ++probe, slot = (slot + 1) & (kHashSlots - 1)) {
    const PcSlot& s = pc_hash[slot];
    // An empty slot ends the search, which holds because slots are not freed. The candidate found
    // elsewhere has not been checked for segment or validity.
    if (s.pc == 0) return -1;
    if (s.pc == physical) return s.first;
  }
  return -1;
}

int32_t overlay_candidate_check(int32_t index, uint32_t segment, uint32_t physical) {
  const OverlayCandidate& c = overlay_candidates[index];
  if (c.segment != segment || c.state == kCandidateBlacklisted || !contains(c, physical)) return 0;
  uint32_t lowest = ~0u;
  for (int32_t r = 0; r < c.range_count; ++r) lowest = c.range_start[r] < lowest ? c.range_start[r] : lowest;
  // The entry must be the lowest address of the function; one with a range below its entry is not
  // offered for lookups by address.
  if (lowest != c.pc) return 0;
  return overlay_candidate_valid(index);
}

int32_t overlay_lazy_find(uint32_t segment, uint32_t physical) {
  if (!overlay_switches.active || physical >= kRamSpan) return -1;
  const uint32_t key = segment | physical;
  LazyEntry& e = lazy_cache[(key * 14769u) & (kLazySlots - 1)];
  // A remembered candidate is checked again on each hit, since RAM may have changed. A remembered
  // miss is returned as it is until the next registration.
  if (e.key == key && e.generation == registration_generation &&
      (e.result < 0 || overlay_candidate_check(e.result, segment, physical))) {
    return e.result;
  }
  int32_t best = -1;
  // Prefers the higher rank and then the higher index, which is the newer registration, the same
  // order as the pc hash chains.
  auto consider = [&](int32_t i) {
    if (!overlay_candidate_check(i, segment, physical)) return;
    if (best < 0 || overlay_candidates[i].backend_rank > overlay_candidates[best].backend_rank ||
        (overlay_candidates[i].backend_rank == overlay_candidates[best].backend_rank && i > best)) {
      best = i;
    }
  };
  if (links_overflowed) {
    for (int32_t i = 0; i < overlay_candidate_count; ++i) consider(i);
  } else {
    // One page list is enough, because a candidate containing the address was linked to that page.
    for (int32_t l = page_head[physical / 4096]; l != 0; l = link_next[l]) consider(link_candidate[l]);
  }
  e = {key, registration_generation, best};
  return best;
}

// One bit stands for each aligned word: 0x10084 is bit 1 of element 513. Unaligned addresses give
// 0.
int32_t overlay_start_bit(uint32_t physical) {
  return physical < kRamSpan && (physical & 3) == 0 && ((start_bits[physical >> 7] >> ((physical >> 2) & 31)) & 1);
}

void overlay_start_bit_set(uint32_t physical) {
  if (physical < kRamSpan && (physical & 3) == 0) start_bits[physical >> 7] |= 1u << ((physical >> 2) & 31);
}

// Puts back the starts of registered candidates only, blacklisted ones included. Bits set for
// indexed functions have to be set again by the caller.
void overlay_start_bits_clear() {
  for (uint32_t& w : start_bits) w = 0;
  for (int32_t i = 0; i < overlay_candidate_count; ++i) overlay_start_bit_set(overlay_candidates[i].pc);
}

// Reports recorded states without comparing RAM, so a function overwritten since its last check
// still counts.
int32_t overlay_registered_count() { return registered_valid; }

void overlay_candidate_blacklist(int32_t index) {
  OverlayCandidate& c = overlay_candidates[index];
  // The count is adjusted before the state is overwritten, as the old state tells whether the
  // candidate was counted. A second call changes nothing.
  if (c.state == kCandidateValid && registered_valid > 0) --registered_valid;
  c.state = kCandidateBlacklisted;
}

void overlay_candidates_force_recheck() {
  for (int32_t i = 0; i < overlay_candidate_count; ++i) overlay_candidates[i].generation_sum ^= 0x80000000u;
}
