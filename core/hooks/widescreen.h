// What the GTE and the interpreter ask of the widescreen engine: the
// projections it counts, whether the frame stays 4:3, whether NCLIP's precise
// sign is wanted, and the widened results at the sites it lists in game code
// (reached only where the interpreter's site filter, ws_site_filter.h, has a
// bit set). The GPU fills the table at start-up; until then there is no
// engine: nothing is counted, no frame is 2D, and every site runs the plain
// instruction (widescreen.cpp).
#pragma once

#include <cstdint>

struct GuestContext;

struct WidescreenHooks {
  // ---- The GTE's queries ----

  // Counts projections per frame (1 per RTPS, 3 per RTPT).
  void (*gpu_ws_count_gte_projections)(int32_t n);
  int (*gpu_ws_frame_is_2d)();
  // True while the engine wants NCLIP's precise sign.
  int (*gpu_ws_nclip_widening_active)();

  // ---- The interpreter's sites: false (or the plain result) where none applies ----

  // ADDI, ADDIU, SLTI, SLTIU, ORI and LUI: the widened result for rt.
  bool (*interp_ws_immediate)(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result);
  // SLT and SLTU.
  bool (*interp_ws_compare)(uint32_t pc, uint32_t word, const uint32_t* gpr, uint32_t* result);
  // SUB or SUBU from register 0.
  bool (*interp_ws_negsub)(uint32_t pc, uint32_t rt_value, uint32_t* result);
  // The branches: whether the branch is taken.
  bool (*interp_ws_branch_taken)(uint32_t pc, uint32_t word, uint32_t rs_value, bool plain_taken);
  // LH, LHU and LW: the value the load delivers.
  uint32_t (*interp_ws_loaded)(uint32_t pc, uint32_t word, uint32_t value);
  // SH: the halfword a backdrop X site stores.
  bool (*interp_ws_store_half)(uint32_t pc, uint32_t value, uint32_t* stored);
  // A backdrop column site: writes the adjusted value instead of running the instruction.
  bool (*interp_ws_backdrop_column)(GuestContext* ctx, uint32_t pc, uint32_t word);
};

extern WidescreenHooks widescreen_hooks;
