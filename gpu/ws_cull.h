// Cull sites: instructions, matched by address and word, where the game
// culls whole objects; each family replaces the plain result while the
// picture is widened.
#pragma once

#include <cstdint>

constexpr int kWsCullCap = 256;

void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count);
bool gpu_ws_masked_reject(uint32_t address, uint32_t word, uint32_t rs, bool taken);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results,
                                int count);
bool gpu_ws_cull_keep(uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const uint32_t* half_extents, int count);
bool gpu_ws_cull_scale(uint32_t address, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out);
void gpu_ws_set_cull_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
bool gpu_ws_cull_angle(uint32_t address, uint32_t word, uint32_t* out);
void gpu_ws_set_nclip_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_mark_nclip_exact(uint32_t address, uint32_t word);
bool gpu_ws_nclip_branch(uint32_t address, uint32_t word, uint32_t rs, bool taken);
uint64_t gpu_ws_nclip_rescue_count();
// Whether any cull table holds a site at this address (for the site filter).
bool gpu_ws_any_cull_sites();
void gpu_ws_mark_cull_sites(void (*mark)(uint32_t address));
