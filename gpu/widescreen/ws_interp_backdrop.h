// Backdrop column sites in interpreted code: the interpreter finds, by
// reading the game's code, the instructions that compute a backdrop
// column's screen X from the camera (a division by 80 of the scratchpad
// halfword at 0x1F800176), and in native-wide mode moves that X out to the
// widened edges.
#pragma once

#include <cstdint>

struct GuestContext;

// ADDI..LUI, ADDU and OR at a recognised column site while the backdrop
// adjustment is active: writes the adjusted value instead of running the
// instruction and returns true.
bool interp_ws_backdrop_column(GuestContext* ctx, uint32_t pc, uint32_t word);

// Code analysis over a window of guest words (exposed for tests): the
// constant a register holds before index a, and whether it was loaded from
// the camera halfword, scanning no higher than index b.
bool psx_interp_trace_reg_const(const uint32_t* words, int a, int b, uint32_t reg, int depth, uint32_t* value);
bool psx_interp_trace_scratch_source(const uint32_t* words, int a, int b, uint32_t reg, int depth);
