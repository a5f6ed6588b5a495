// The native layer's JSON bodies for debug commands: each writes into the
// caller's buffer and returns the length written; lists stop early when
// fewer than their reserve bytes remain.
#pragma once

#include <cstddef>
#include <cstdint>

size_t overlay_native_ring_json(char* buffer, size_t size);
size_t overlay_candidates_json(char* buffer, size_t size);
// The candidates registered at the physical pc of `pc`.
size_t overlay_candidates_at_json(uint32_t pc, char* buffer, size_t size);
// The shadow comparison's counters and divergence records.
size_t overlay_shadow_dump_json(char* buffer, size_t size);
// The registers of the run's first divergence that differ, with HI and LO.
size_t overlay_shadow_detail_json(char* buffer, size_t size);
