// Registered native functions of loaded shards and the structures that find
// them: the pc hash, the start bitmap, the page links and the lazy-find
// cache. A candidate runs only while the guest code it was compiled from is
// proven to be the code in RAM now.
#pragma once

#include <cstdint>

#include "overlay/manifest.h"
#include "overlay/native_abi.h"

constexpr int32_t kOverlayCandidateCap = 0x8000;

enum OverlayCandidateState : int32_t { kCandidateValid = 0, kCandidateStale = 1, kCandidateBlacklisted = 2 };

struct OverlayCandidate {
  uint32_t pc;  // physical entry
  uint32_t segment;
  OverlayFunctionFn native_entry;
  uint32_t range_start[kOverlayMaxRanges];  // physical
  uint32_t range_length[kOverlayMaxRanges];
  int32_t range_count;
  uint32_t expected_crc;
  uint32_t generation_sum;
  int32_t state;
  uint32_t owner;
  uint8_t backend_rank;
  int32_t next;
  uint32_t diff_passes;
  int32_t withheld;
};

struct OverlayCandidateCounters {
  uint64_t gen_fastpath, reval_attempts, revalidations, reval_crc_miss, invalidations, stale_blocked;
  uint64_t dropped, blacklistings;
  uint32_t last_crc;
};

extern OverlayCandidate overlay_candidates[kOverlayCandidateCap];
extern int32_t overlay_candidate_count;
extern OverlayCandidateCounters overlay_candidate_counters;

// 1 registered, 0 not (table full or the function invalid).
int32_t overlay_register_candidates(uint32_t pc, OverlayFunctionFn entry, const OverlayManifestFunction& function,
                                    uint32_t owner, uint8_t backend_rank);
// The validity check: 1 when the candidate's code is in RAM now.
int32_t overlay_candidate_valid(int32_t index);
// 1 when the code is plain R3000A code whose jumps keep their delay slots inside the ranges.
int32_t overlay_vet_code_ranges(const uint32_t* starts, const uint32_t* lengths, int32_t count);
// CRC-32 of the ranges in RAM in order; false when one lies outside RAM.
bool overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t* crc);
uint32_t overlay_ranges_generation_sum(const uint32_t* starts, const uint32_t* lengths, int32_t count);
// The first candidate of the pc hash chain at the physical pc, or -1.
int32_t overlay_candidate_first(uint32_t physical);
int32_t overlay_lazy_find(uint32_t segment, uint32_t physical);
int32_t overlay_candidate_check(int32_t index, uint32_t segment, uint32_t physical);
// The start bitmap: 1 when a registered or indexed function starts at the word.
int32_t overlay_start_bit(uint32_t physical);
void overlay_start_bit_set(uint32_t physical);
void overlay_start_bits_clear();
int32_t overlay_registered_count();
// Final: the candidate never runs again.
void overlay_candidate_blacklist(int32_t index);
// After a state load every candidate is compared against RAM again.
void overlay_candidates_force_recheck();
