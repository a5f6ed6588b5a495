// Widescreen sites in interpreted code: at the instructions the game
// configuration lists, the game's screen-edge arithmetic sees the widened
// screen. Each answers false where no site applies (the plain instruction).
#pragma once

#include <cstdint>

// ADDI, ADDIU, SLTI, SLTIU, ORI and LUI: the widened result for rt (cull
// angle, aspect cone and keep sites first).
bool interp_ws_immediate(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result);
// SLT and SLTU: the result at a cull scale, aspect cone or keep site.
bool interp_ws_compare(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result);
// SUB or SUBU from register 0: the negation moved by the margin.
bool interp_ws_negsub(uint32_t pc, uint32_t rt_value, uint32_t* result);
// BEQ, BNE, BLEZ, BGTZ and the REGIMM branches: whether the branch is taken.
bool interp_ws_branch_taken(uint32_t pc, uint32_t word, uint32_t rs_value, bool plain_taken);
// LH, LHU and LW: the value the load delivers.
uint32_t interp_ws_loaded(uint32_t pc, uint32_t word, uint32_t value);
// The clip-edge step of every load: an X clip edge loaded at a listed site
// moves outward by the margin.
uint32_t psx_interp_ws_clip_edge_load(uint32_t pc, uint32_t value);
// The code within 512 bytes of pc compares against the screen's width and
// height (and, for the window form, pc is a BLTZ edge test of it). Cached
// per address until the word or the code-dirty generation changes.
bool psx_interp_ws_screen_test(uint32_t pc);
bool psx_interp_ws_screen_test_window(uint32_t pc);
// SH: the halfword a backdrop X site stores.
bool interp_ws_store_half(uint32_t pc, uint32_t value, uint32_t* stored);
