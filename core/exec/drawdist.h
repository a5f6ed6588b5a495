// Draw-distance clamp sites: listed instructions before which a register
// holding a draw distance is lowered to a configured maximum.
#pragma once

#include <cstdint>

struct DrawDistanceClampSite {
  uint32_t address;  // physical
  uint32_t expected_word;
  uint32_t reg;  // 1..31
  int32_t max;
};

constexpr int32_t kDrawDistanceMaxSites = 256;

// Non-zero while clamping is switched on and at least one site is listed;
// the interpreter tests it before every instruction.
extern int32_t gpu_drawdist_active;

int32_t gpu_drawdist_set_sites(const DrawDistanceClampSite* entries, int32_t count);
void gpu_drawdist_set_enabled(int32_t flag);
int32_t gpu_drawdist_enabled();
int32_t gpu_drawdist_site_count();
const DrawDistanceClampSite* gpu_drawdist_find_site(uint32_t address, uint32_t word);
int gpu_drawdist_compare(const void* a, const void* b);
