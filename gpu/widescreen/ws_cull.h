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
// The aspect cone: objects the game culls but that lie inside the view cone
// widened by the margin are kept, with hysteresis and render-queue guards.
struct WsAspectConeSites {
  const uint32_t* addresses;
  const uint32_t* expected;    // may be null
  const uint32_t* thresholds;  // cosine in 1/1024; may be null
  const uint8_t* object_reg;
  const uint8_t* x_reg;
  const uint8_t* z_reg;
  const uint8_t* y_reg;
  const uint8_t* queue_guard;  // may be null: guarded
  int count;
};
struct WsAspectConeConfig {
  uint32_t forward_addr, object_type_offset, hysteresis_pixels, queue_reserve;
  uint32_t queue_count_addrs[3], queue_capacities[3], queue_type_masks[3];
};
// The outcomes of the cone's evaluations, per site and for all sites.
struct WsConeCounters {
  uint64_t calls;
  uint64_t identity_43;  // evaluated while the margin was 0
  uint64_t vanilla_keep, visible_keep, guard_keep, hysteresis_keep;
  uint64_t outside_reject, queue_reject;
};
struct WsAspectConeSite {
  uint32_t address, expected;
  uint32_t cosine_threshold;  // 1/1024 units; 0 when not given
  uint8_t object_reg, x_reg, z_reg, y_reg;
  uint8_t queue_guard;
  WsConeCounters counters;
};
void gpu_ws_set_aspect_cone(const WsAspectConeSites& sites, const WsAspectConeConfig& config);
bool gpu_ws_aspect_cone_test(const uint32_t* gpr, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);
uint32_t gpu_ws_aspect_cone_eval(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z, int32_t y);
void gpu_ws_aspect_cone_counters(WsConeCounters* out);
// One site's counters for the debug command: the address | 0x80000000, a
// word the caller keeps, then the counters. False when not listed.
struct WsAspectConeSiteInfo {
  uint32_t address;
  uint32_t caller_word;  // left as it was
  WsConeCounters counters;
};
bool gpu_ws_aspect_cone_site_info(uint32_t address, WsAspectConeSiteInfo* out);
// The largest render-queue counts the cone has read.
void gpu_ws_aspect_cone_queue_max(uint32_t out[3]);

// Whether any cull table holds a site at this address (for the site filter).
bool gpu_ws_any_cull_sites();
void gpu_ws_mark_cull_sites(void (*mark)(uint32_t address));
