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
struct WsAspectConeSettings {
  uint32_t forward_addr, object_type_offset, hysteresis_pixels, queue_reserve;
  uint32_t queue_count_addrs[3], queue_capacities[3], queue_type_masks[3];
};
enum WsConeCounter { kConeCalls, kConeIdentity43, kConeVanillaKeep, kConeVisibleKeep, kConeGuardKeep,
                     kConeHysteresisKeep, kConeOutsideReject, kConeQueueReject, kConeCounters };
void gpu_ws_set_aspect_cone(const WsAspectConeSites& sites, const WsAspectConeSettings& settings);
bool gpu_ws_aspect_cone_test(const uint32_t* gpr, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out);
uint32_t gpu_ws_aspect_cone_eval(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z, int32_t y);
void gpu_ws_aspect_cone_counters(uint64_t out[kConeCounters]);
// The largest render-queue counts the cone has read.
void gpu_ws_aspect_cone_queue_max(uint32_t out[3]);

// Whether any cull table holds a site at this address (for the site filter).
bool gpu_ws_any_cull_sites();
void gpu_ws_mark_cull_sites(void (*mark)(uint32_t address));
