// Instruction sites: guest instructions, listed by the game configuration,
// whose screen-edge decisions must see the widened screen, and the widened
// results that replace the plain instruction's there.
#pragma once

#include <cstdint>

#include "core/exec/ws_site_filter.h"

constexpr int kWsSiteCap = 256;

enum WsSiteFamily : int {
  kWsBiasSites,
  kWsBiasLowerSites,
  kWsSltiSites,
  kWsSltiLowerSites,
  kWsRangeSites,
  kWsVxrangeSites,
  kWsDepthSites,
  kWsNegsubSites,
  kWsBltzSites,
  kWsBgezSites,
  kWsBranchKeepSites,
  kWsPlaneNxSites,
  kWsXclipLoadSites,
  kWsClipEdgeXLoadSites,
  kWsSiteFamilies
};

// ---- Loaders (start-up) ----

// The order of every site list: ascending addresses (a function object, so
// that sorting inlines it).
inline constexpr auto gpu_ws_compare_u32 = [](uint32_t a, uint32_t b) { return a < b; };

int gpu_ws_load_site_list(WsSiteFamily family, const int32_t* addresses, int count);
void gpu_ws_set_bias_slti_range_sites(const int32_t* bias, int n_bias, const int32_t* slti, int n_slti,
                                      const int32_t* range, int n_range);
void gpu_ws_set_bias_lower_sites(const int32_t* addresses, int count);
void gpu_ws_set_slti_lower_sites(const int32_t* addresses, int count);
void gpu_ws_set_negsub_sites(const int32_t* addresses, int count);
void gpu_ws_set_vxrange_sites(const int32_t* addresses, int count);
void gpu_ws_set_depth_sites(const int32_t* addresses, int count);
void gpu_ws_set_plane_nx_sites(const int32_t* addresses, int count);
void gpu_ws_set_xclip_load_sites(const int32_t* addresses, int count);
void gpu_ws_set_branch_sites(const int32_t* bltz, int n_bltz, const int32_t* bgez, int n_bgez, const int32_t* keep,
                             int n_keep);
uint32_t gpu_ws_set_clip_edge_sites(const int32_t* addresses, int count, uint32_t width);
void gpu_ws_set_signed_x_bounds(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_screen_imms(const uint32_t* widths, int n_widths, const uint32_t* heights, int n_heights);
void gpu_ws_set_auto_sites(int auto_screen_x, int auto_backdrop);
void gpu_ws_set_backdrop_x_sites(const uint32_t* addresses, int count);

// ---- Predicates ----

// The filter over every listed site's address is the interpreter's
// (core/exec/ws_site_filter.h).

// One per family: a binary search of its list for the address masked to 29 bits.
bool gpu_ws_is_bias_site(uint32_t address);
bool gpu_ws_is_bias_lower_site(uint32_t address);
bool gpu_ws_is_slti_site(uint32_t address);
bool gpu_ws_is_slti_lower_site(uint32_t address);
bool gpu_ws_is_range_site(uint32_t address);
bool gpu_ws_is_vxrange_site(uint32_t address);
bool gpu_ws_is_depth_site(uint32_t address);
bool gpu_ws_is_negsub_site(uint32_t address);
bool gpu_ws_is_bltz_site(uint32_t address);
bool gpu_ws_is_bgez_site(uint32_t address);
bool gpu_ws_is_branch_keep_site(uint32_t address);
bool gpu_ws_is_plane_nx_site(uint32_t address);
bool gpu_ws_is_xclip_load_site(uint32_t address);
bool gpu_ws_is_clip_edge_x_load_site(uint32_t address);
// Rebuilds the filter and the interpreter's choice after any site table
// changed (the cull tables call it too).
void gpu_ws_sites_changed();
// Whether any site of any family is loaded: the interpreter's quick test.
bool gpu_ws_any_sites();
bool gpu_ws_is_signed_x_bound_site(uint32_t address, uint32_t instruction);
bool gpu_ws_is_screen_w_imm(uint32_t value);
bool gpu_ws_is_backdrop_x_site(uint32_t address);
bool gpu_ws_auto_sites_enabled();
bool gpu_ws_auto_backdrop_enabled();
uint32_t gpu_ws_clip_edge_width();
// Automatic detection over a window of guest code: an SLTI/SLTIU against a
// screen width and one against a screen height; and at word i a BLTZ whose
// edge test compares against a screen width.
bool gpu_ws_code_has_screen_test(const uint32_t* words, int n);
bool gpu_ws_code_has_edge_test(const uint32_t* words, int n, int i);

// ---- Replacement computations ----

int32_t gpu_ws_bias();
int32_t gpu_ws_slti_widened(int32_t rs, int32_t imm);
int32_t gpu_ws_slti_lower_widened(int32_t rs, uint32_t instruction);
int32_t gpu_ws_range_test(uint32_t rs, int32_t imm);
int32_t gpu_ws_vxrange_test(uint32_t rs, uint32_t instruction);
int32_t gpu_ws_scale_depth_bound(int32_t imm);
int32_t gpu_ws_bltz_widened(int32_t rs);
int32_t gpu_ws_bgez_widened(int32_t rs);
int32_t gpu_ws_widen_signed_bound(int32_t imm);
int32_t gpu_ws_widen_signed_x(int32_t lui_value);
uint32_t gpu_ws_xclip_load_value(uint32_t word);
uint32_t gpu_ws_widen_clip_edge_x(uint32_t word, uint32_t width);
int32_t gpu_ws_squash_plane_nx(int32_t word);
int32_t gpu_ws_remap_x(int32_t x);
// Screen X kept in a word's upper halfword (lower halfword 0): moved outward
// by the margin, and whether a packed X lies left of the widened edge.
uint32_t gpu_ws_widen_packed_x(int32_t x);
int gpu_ws_packed_x_below_edge(int32_t word);

// ---- Hooks of compiled overlay code ----

uint32_t gpu_ws_select_flag(uint32_t plain_result, int flag);
int gpu_ws_mask_flag(int a, int mask);
int32_t gpu_ws_widen_by(int32_t a, int32_t half_extent);
uint32_t gpu_ws_widen_limit(uint32_t angle);
struct WsWidenLimitStats {
  uint64_t calls, inactive;  // inactive: called without a margin
  uint32_t max_in, max_out;
};
void gpu_ws_widen_limit_stats(WsWidenLimitStats* out);
