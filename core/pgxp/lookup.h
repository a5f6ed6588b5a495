// Precision geometry: the vertex and word lookups the GPU asks.
#pragma once

#include <cstdint>

// 0 accept, 1 integer parts disagree, 2 fraction beyond the tolerance.
int pgxp_tolerance_check(int32_t x16, int32_t y16, int32_t x, int32_t y, uint32_t packed, uint32_t flags);
// `address` is the guest address of the vertex word, 0xFFFFFFFF when the
// command did not come from guest memory. 2: from the word's record; 1: from
// the GTE's screen-position table; 0: the integer position.
int pgxp_vertex_lookup(uint32_t address, uint32_t packed, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
                       int32_t* z);
// The same without counting.
int pgxp_vertex_probe(uint32_t address, uint32_t packed, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
                      int32_t* z);
// The memory record alone: 1 with a depth.
int pgxp_word_lookup(uint32_t address, uint32_t packed, int32_t* x16, int32_t* y16, int32_t* z);
