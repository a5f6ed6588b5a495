// The split-screen local viewport's settings and geometry.
#include "gpu/widescreen/ws_local_viewport.h"

#include <algorithm>

#include "core/core.h"
#include "gpu/display.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_surface.h"

namespace {

// Decides when and how one half of a side-by-side split screen is shown widened. The setters fill
// a single shared settings record. The queries join it with the global widescreen settings, the
// ages of the two drawn halves and a word peeked from game memory. The geometry function is the
// hub: it derives the half's origin and widened width from the current display, and the small X
// and width getters report 0 when it answers false. Projection mode has a separate path, which
// scales a loaded half width instead of adding pixels at the sides.
constexpr int kListCap = 16;
// A half counts as drawn for this many frames after the draw area last covered it.
constexpr uint8_t kHalfFrames = 8;

struct WsLocalViewport {
  bool on = false, local_right = false, native_wide = false;
  uint32_t width_sites[kListCap] = {};
  int width_site_count = 0;
  // 0 means no state condition is set, and the state test then passes.
  uint32_t state_addr = 0;
  uint32_t state_values[kListCap] = {};
  int state_count = 0;
};

WsLocalViewport viewport;

bool halves_recent() {
  const GpuModuleState& m = gpu_module;
  return m.left_half_age <= kHalfFrames && m.right_half_age <= kHalfFrames;
}

// With no address or no values configured the split is not tied to a game state, so this passes. A
// word that cannot be read counts as a mismatch.
bool state_matches() {
  const WsLocalViewport& v = viewport;
  if (v.state_addr == 0 || v.state_count == 0) return true;
  uint32_t word = 0;
  if (!psx_mem_peek32(v.state_addr, &word)) return false;
  return std::find(v.state_values, v.state_values + v.state_count, word) != v.state_values + v.state_count;
}

// Cross-multiplied to stay in integers: 16:9 gives 36 < 48, which is wider, while 4:3 gives 12 <
// 12, which is not.
bool wider_than_4_3() { return 4 * ws_settings.aspect_den < 3 * ws_settings.aspect_num; }

}  // namespace

void gpu_local_viewport_set(int on, int slot) {
  viewport.on = on != 0;
  viewport.local_right = slot == 1;
  gpu_ws_update_backend_surface();
}

void gpu_local_viewport_set_native_wide(int flag) { viewport.native_wide = flag != 0; }

void gpu_local_viewport_set_width_sites(const int32_t* addresses, int n) {
  viewport.width_site_count = addresses ? std::clamp(n, 0, kListCap) : 0;
  // Dropping the top three bits makes the cached and uncached mirrors of an address equal. The
  // site lookup masks its argument in the same way, so both must change together.
  for (int i = 0; i < viewport.width_site_count; ++i) viewport.width_sites[i] = uint32_t(addresses[i]) & 0x1FFFFFFF;
  gpu_ws_sites_changed();
}

int gpu_local_viewport_width_site_count() { return viewport.width_site_count; }

void gpu_local_viewport_mark_width_sites(void (*mark)(uint32_t address)) {
  for (int i = 0; i < viewport.width_site_count; ++i) mark(viewport.width_sites[i]);
}

void gpu_local_viewport_set_state(uint32_t addr, const uint32_t* values, int n) {
  const int count = values ? std::clamp(n, 0, kListCap) : 0;
  // A null list or a count of 0 or less clears the address as well, which removes the condition
  // rather than making it fail.
  viewport.state_addr = count > 0 ? addr : 0;
  viewport.state_count = count;
  std::copy_n(values ? values : viewport.state_values, count, viewport.state_values);
}

bool ws_local_viewport_on() { return viewport.on; }

bool ws_local_viewport_applies() {
  return viewport.on && ws_settings.mode == kWsNativeWide && wider_than_4_3() && halves_recent() && state_matches();
}

bool ws_local_viewport_native_wide_ok() {
  return viewport.on && viewport.native_wide && halves_recent() && state_matches();
}

bool gpu_local_viewport_geometry(int32_t* x_origin, int32_t* half_width, int32_t* render_width,
                                 int32_t* half_extension) {
  DisplayGeometry d;
  gpu_display_geometry(&d);
  // An odd width cannot be halved evenly. On this early exit the outs are left untouched, so
  // callers must start them at a value or test the result.
  if ((d.width & 1) || d.width < 2 || d.height == 0 || d.is_24bit || d.disabled) return false;
  const int32_t hw = d.width / 2;
  const int64_t num = ws_settings.aspect_num, den = ws_settings.aspect_den;
  // The full picture width at the target aspect, rounded to nearest: 320 at 16:9 gives (15360 +
  // 18) / 36 = 427. The half of 160 then gains 267, or 133 on each side.
  const int32_t fw = int32_t((int64_t(d.width) * num * 3 + 2 * den) / (4 * den));
  const int32_t extra = std::max(fw, hw) - hw;
  const int32_t he = extra / 2;
  if (x_origin) *x_origin = d.vram_x + (viewport.local_right ? hw : 0);
  if (half_width) *half_width = hw;
  // Built from the per-side extension so that both sides stay equal. An odd gain loses one pixel:
  // 160 + 2 * 133 = 426.
  if (render_width) *render_width = hw + 2 * he;
  if (half_extension) *half_extension = he;
  // The outs are already written here even if the answer is false. A gain below 2 gives no whole
  // pixel per side and counts as no split.
  return ws_local_viewport_applies() && extra > 1;
}

int32_t gpu_local_viewport_x() {
  int32_t x = 0;
  return gpu_local_viewport_geometry(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int32_t gpu_local_viewport_render_width() {
  int32_t w = 0;
  return gpu_local_viewport_geometry(nullptr, nullptr, &w, nullptr) ? w : 0;
}

int gpu_local_viewport_state_ok() { return halves_recent() && state_matches(); }

void gpu_local_viewport_status(int* state_ok, int* left_age, int* right_age) {
  if (state_ok) *state_ok = gpu_local_viewport_state_ok();
  if (left_age) *left_age = gpu_module.left_half_age;
  if (right_age) *right_age = gpu_module.right_half_age;
}

int gpu_local_viewport_is_width_site(uint32_t address) {
  const uint32_t a = address & 0x1FFFFFFF;
  const uint32_t* end = viewport.width_sites + viewport.width_site_count;
  return std::find(static_cast<const uint32_t*>(viewport.width_sites), end, a) != end;
}

uint32_t gpu_local_viewport_scale_width(uint32_t loaded) {
  const WsSettings& s = ws_settings;
  if (s.mode != kWsProjection || !viewport.on || !halves_recent() || !state_matches()) return loaded;
  DisplayGeometry d;
  gpu_display_geometry(&d);
  // Only a value equal to half the display width is scaled. The sign test keeps a loaded 0 from
  // matching a display without width.
  if (int32_t(loaded) <= 0 || loaded != uint32_t(d.width / 2)) return loaded;
  // Rounds up, so the scaled width does not fall short: 160 at 4/3 gives (640 + 2) / 3 = 214.
  return uint32_t((uint64_t(loaded) * uint32_t(s.proj_num) + uint32_t(s.proj_den) - 1) / uint32_t(s.proj_den));
}
