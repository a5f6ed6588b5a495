// Adjustments inside the perspective transformation: field-of-view scale,
// widescreen squash, dome ratio with its statistics and probe, and the view
// override. Every setting starts as the identity.
#include <algorithm>
#include <numeric>

#include "core/gte/gte_internal.h"
#include "core/hooks/netplay.h"
#include "core/hooks/widescreen.h"
#include "platform/print.h"

namespace VarnlodeV4 {
namespace {

// Holds one shared set of projection adjustments and applies them to projected vertices. The
// setters store a ratio or a view record and recompute gte_projection_identity, which is true
// while no ratio, view change or probe is in effect. For a vertex, gte_scale_projected_x picks
// between the squash, the dome ratio and the unchanged x, feeding the depth statistics and the
// caller probe on the way. A ratio with equal terms counts as off, so 2/2 behaves like 1/1.
constexpr int kDomeSiteCapacity = 32;
constexpr int kDomeProbeEntries = 48;

struct DomeProbeEntry {
  uint32_t caller;
  // Zero marks a free entry.
  uint32_t count;
  int32_t largest;
};

struct ScalingState {
  int32_t fov_num = 1, fov_den = 1;
  int32_t aspect_k = 1, aspect_j = 1;
  // Shared by the far gate and the dome. At 900, a depth of 899 is near and 900 is far.
  int32_t far_threshold = 900;
  int32_t far_gate = 0;
  // The minimum starts at the largest int32_t so that the first recorded depth replaces it.
  int32_t sz3_min = 0x7FFFFFFF, sz3_max = 0;
  uint32_t sz3_count = 0, far_count = 0;
  int32_t dome = 0;
  int32_t dome_num = 1, dome_den = 1;
  uint32_t dome_sites[kDomeSiteCapacity] = {};
  int32_t dome_site_count = 0;
  int32_t probe = 0;
  int32_t probe_threshold = 4000;
  DomeProbeEntry probe_entries[kDomeProbeEntries] = {};
  GteViewOverride view_override = {};
  GteViewState view = {};
  // Not cleared once set, so the notice prints once and not for every vertex.
  bool netplay_notice = false;
};

ScalingState state;

// The far gate is left out because it does nothing without a squash ratio. An active probe clears
// the flag although it scales nothing. Setters must store their values before calling this.
void update_identity() {
  const GteViewOverride& o = state.view_override;
  gte_projection_identity = state.fov_num == state.fov_den && state.aspect_k == state.aspect_j &&
                            !(state.dome && state.dome_num != state.dome_den) && !state.probe &&
                            !state.view.rotation_active && !state.view.translation[0] &&
                            !state.view.translation[1] && !state.view.translation[2] && !o.projection_enable;
}

bool is_dome_site(uint32_t site) {
  return std::find(state.dome_sites, state.dome_sites + state.dome_site_count, site) !=
         state.dome_sites + state.dome_site_count;
}

void record_sz3(uint16_t sz3) {
  if (gte_precision_suspended()) return;
  state.sz3_min = std::min<int32_t>(state.sz3_min, sz3);
  state.sz3_max = std::max<int32_t>(state.sz3_max, sz3);
  ++state.sz3_count;
}

void count_far() {
  if (!gte_precision_suspended()) ++state.far_count;
}

// The scan remembers the first free entry but goes on looking for the caller's own. Once all 48
// are taken, new callers are dropped while known ones keep counting.
void probe_dome(uint16_t sz3, uint32_t caller) {
  if (!state.probe || gte_precision_suspended() || sz3 < state.probe_threshold) return;
  DomeProbeEntry* chosen = nullptr;
  for (DomeProbeEntry& e : state.probe_entries) {
    if (e.count != 0 && e.caller == caller) {
      chosen = &e;
      break;
    }
    if (e.count == 0 && !chosen) chosen = &e;
  }
  if (!chosen) return;
  chosen->caller = caller;
  ++chosen->count;
  chosen->largest = std::max<int32_t>(chosen->largest, sz3);
}

// Truncates toward zero, as C++ division does.
int64_t scale(int64_t x, int64_t num, int64_t den) { return x * num / den; }

}  // namespace

bool gte_projection_identity = true;

// The result is held to 1..0xFFFF, so a nonzero h never becomes 0. At 3/4, h 320 gives 240; at
// 1/4, h 2 gives 1.
uint32_t gte_scaled_h(uint16_t h) {
  if (state.fov_num == state.fov_den || h == 0) return h;
  if (netplay_hooks.shell_netplay_active()) {
    if (!state.netplay_notice) {
      state.netplay_notice = true;
      platform_print_text(PlatformStream::err, "varnlode: fov_scale ignored while netplay is active\n");
    }
    return h;
  }
  const uint64_t p = uint64_t{h} * static_cast<uint32_t>(state.fov_num);
  const uint64_t den = static_cast<uint32_t>(state.fov_den);
  if (p < den) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>(0xFFFF, p / den));
}

const GteViewState& gte_view_state() { return state.view; }

// Without the far gate, the squash takes every caller outside the dome list; with it, depths at or
// past the threshold fall through to the dome test. When no squash is wanted, the dome test is
// open to callers whether listed or not. In a 2D frame x keeps the ratio 1/1.
GteScaledX gte_scale_projected_x(int64_t x, uint16_t sz3, uint32_t caller) {
  const uint32_t identity = caller & 0x1FFFFFFF;
  GteScaledX result{x, 1, 1, false};
  // The GPU is asked at most once per vertex, and only when a ratio needs it.
  int frame_2d = -1;
  auto frame_is_2d = [&] {
    if (frame_2d < 0) frame_2d = widescreen_hooks.gpu_ws_frame_is_2d() ? 1 : 0;
    return frame_2d == 1;
  };
  auto squash = [&] {
    result = {scale(x, state.aspect_k, state.aspect_j), state.aspect_k, state.aspect_j, true};
  };

  const bool aspect_wanted = state.aspect_k != state.aspect_j && !frame_is_2d();
  bool to_dome = true;
  // The list is compared with the caller less 8: a site given as 0x80010000 matches caller
  // 0x80010008. The second mask handles a difference that wraps below zero.
  if (!is_dome_site((identity - 8) & 0x1FFFFFFF)) {
    if (state.far_gate && aspect_wanted) {
      record_sz3(sz3);
      if (sz3 < state.far_threshold) {
        squash();
        to_dome = false;
      } else {
        count_far();
      }
    } else if (aspect_wanted) {
      squash();
      to_dome = false;
    }
  }
  if (to_dome && state.dome && state.dome_num != state.dome_den && !frame_is_2d()) {
    record_sz3(sz3);
    if (sz3 >= state.far_threshold) {
      count_far();
      result = {scale(x, state.dome_num, state.dome_den), state.dome_num, state.dome_den, false};
    }
  }
  // Reached on every path, so the probe also sees squashed and unscaled vertices.
  probe_dome(sz3, identity);
  return result;
}

// On false, x and y are left unwritten and the caller must project by other means. The sz3 test
// also guards the divisions.
bool gte_view_projection(int16_t ir1, int16_t ir2, uint16_t sz3, int32_t ofx, int32_t ofy, uint32_t h_scaled,
                         int64_t* x, int64_t* y) {
  const GteViewOverride& o = state.view_override;
  if (!o.projection_enable || sz3 == 0) return false;
  int64_t ax = int64_t{o.x_scale} * ir1 / sz3;
  int64_t ay = int64_t{o.y_scale} * ir2 / sz3;
  // Rescales for the current field of view: x_scale 320, ir1 100 and sz3 200 give 160, which
  // h_scaled 240 over a reference of 320 turns into 120.
  if (o.reference_distance != 0) {
    ax = ax * h_scaled / o.reference_distance;
    ay = ay * h_scaled / o.reference_distance;
  }
  *x = int64_t{o.x_offset} + ofx + ax;
  *y = int64_t{o.y_offset} + ofy + ay;
  return true;
}

}  // namespace VarnlodeV4

using VarnlodeV4::state;
using VarnlodeV4::update_identity;

void gte_set_fov_scale(int32_t num, int32_t den) {
  if (num <= 0 || den <= 0) num = den = 1;
  state.fov_num = num;
  state.fov_den = den;
  update_identity();
}

// The ratio is 4:3 relative to the display's shape, in lowest terms. For 1920x1080, 4320 and 5760
// share 1440 and give 3/4; 640x480 gives 1/1, which means no squash.
void gte_set_display_aspect(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    state.aspect_k = state.aspect_j = 1;
  } else {
    const int64_t k = int64_t{4} * height;
    const int64_t j = int64_t{3} * width;
    const int64_t g = std::gcd(k, j);
    state.aspect_k = static_cast<int32_t>(k / g);
    state.aspect_j = static_cast<int32_t>(j / g);
  }
  update_identity();
}

void gte_ws_set_far_threshold(int32_t threshold) { state.far_threshold = threshold; }
int32_t gte_ws_far_threshold() { return state.far_threshold; }

// Reading also starts a new measuring period, even for values whose pointer is null. With no
// samples the minimum is reported as 0, not as its starting value.
void gte_ws_far_stats(int32_t* minimum, int32_t* maximum, uint32_t* count, uint32_t* far_count) {
  if (minimum) *minimum = state.sz3_count ? state.sz3_min : 0;
  if (maximum) *maximum = state.sz3_max;
  if (count) *count = state.sz3_count;
  if (far_count) *far_count = state.far_count;
  state.sz3_min = 0x7FFFFFFF;
  state.sz3_max = 0;
  state.sz3_count = state.far_count = 0;
}

void gte_ws_set_far_mode(int32_t on) { state.far_gate = on != 0; }

// Only shapes wider than 4:3 get a ratio: 16/9 stores 48/36, so x 90 becomes 120, while 4/3 falls
// back to 1/1 and leaves the dome without effect.
void gte_ws_set_dome(int32_t on, int32_t num, int32_t den) {
  state.dome = on != 0;
  if (num > 0 && den > 0 && int64_t{3} * num > int64_t{4} * den) {
    state.dome_num = 3 * num;
    state.dome_den = 4 * den;
  } else {
    state.dome_num = state.dome_den = 1;
  }
  update_identity();
}

// A count of zero or less empties the list without reading sites; entries past the capacity are
// ignored.
void gte_ws_set_dome_call_sites(const uint32_t* sites, int32_t n) {
  state.dome_site_count = std::clamp(n, 0, VarnlodeV4::kDomeSiteCapacity);
  for (int32_t i = 0; i < state.dome_site_count; ++i) state.dome_sites[i] = sites[i] & 0x1FFFFFFF;
}

// Switching on clears earlier entries; switching off keeps them readable. A threshold of zero or
// less keeps the previous one.
void gte_ws_set_dome_probe(int32_t on, int32_t threshold) {
  state.probe = on != 0;
  if (threshold > 0) state.probe_threshold = threshold;
  if (state.probe) std::fill(std::begin(state.probe_entries), std::end(state.probe_entries), VarnlodeV4::DomeProbeEntry{});
  update_identity();
}

// Packs the used entries to the front of the three arrays, each of which needs room for n
// elements.
int32_t gte_ws_dome_probe_entries(uint32_t* callers, uint32_t* counts, int32_t* largest, int32_t n) {
  int32_t copied = 0;
  for (const auto& e : state.probe_entries) {
    if (copied >= n) break;
    if (e.count == 0) continue;
    callers[copied] = e.caller;
    counts[copied] = e.count;
    largest[copied] = e.largest;
    ++copied;
  }
  return copied;
}

void gte_view_override_set(const GteViewOverride* record) {
  state.view_override = *record;
  const GteViewOverride& o = *record;
  const int32_t r[3][3] = {{o.r11, o.r12, o.r13}, {o.r21, o.r22, o.r23}, {o.r31, o.r32, o.r33}};
  bool identity = true;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      state.view.rotation[i][k] = r[i][k];
      // 4096 is 1.0 in the GTE's 12-bit fraction format, so this looks for the exact unit matrix.
      identity = identity && r[i][k] == (i == k ? 4096 : 0);
    }
  }
  state.view.rotation_active = o.enable != 0 && !identity;
  state.view.projection_active = o.projection_enable != 0;
  // Translation takes effect whether or not enable is set, unlike the rotation.
  state.view.translation[0] = o.tx;
  state.view.translation[1] = o.ty;
  state.view.translation[2] = o.tz;
  update_identity();
}

void gte_view_override_get(GteViewOverride* record) { *record = state.view_override; }

// Writes both copies so that gte_view_override_get reports the same translation the projection
// uses.
void gte_view_translation_set(const GteViewTranslation* translation) {
  state.view_override.tx = state.view.translation[0] = translation->tx;
  state.view_override.ty = state.view.translation[1] = translation->ty;
  state.view_override.tz = state.view.translation[2] = translation->tz;
  update_identity();
}

void gte_view_translation_get(GteViewTranslation* translation) {
  *translation = {state.view.translation[0], state.view.translation[1], state.view.translation[2]};
}
