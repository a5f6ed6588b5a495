// The native-wide camera's split and the dispatch's wide clip.
#include "gpu/widescreen/ws_camera.h"

#include <algorithm>

#include "core/core.h"
#include "gpu/backend.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_prescan.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_status.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Pictures wider than this are not split by the camera.
constexpr int32_t kCameraMaxWidth = 384;

// The guest addresses the camera is read from, the split computed from them, and a stamp for each
// draw-area top telling when its margins were last blacked out. An x_addr of 0 means that no
// camera is configured.
struct WsNwCamera {
  uint32_t x_addr = 0, min_addr = 0, max_addr = 0, enable_addr = 0;
  bool clamp = false;
  int32_t clamp_min = 0, clamp_max = 0;
  bool split_valid = false;
  uint32_t split_frame = 0;
  WsCameraMargins split{};
  uint32_t cleared_row_frame[512] = {};
  bool cleared_row_valid[512] = {};
};

WsNwCamera camera;

// Per-layer cameras: a background layer scrolling on its own gets its own
// split for the packets it draws from.
struct LayerCamera {
  bool recorded = false;
  uint32_t packet_lo = 0, packet_hi = 0;
  uint32_t frame = 0;
  WsCameraMargins margins{};
};
LayerCamera layer_cameras[kWsLayerCameras];
uint32_t layer_camera_notes = 0;

// The first layer camera recorded this frame or the one before whose
// packet range holds the current command.
const LayerCamera* layer_camera_of_command() {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  // Without any note since the last reset there is no table to search.
  if (layer_camera_notes == 0 || source == 0xFFFFFFFFu) return nullptr;
  const uint32_t address = source & 0x1FFFFFFF, frame = ws_frame();
  for (const LayerCamera& c : layer_cameras)
    if (c.recorded && frame - c.frame <= 1 && address >= c.packet_lo && address < c.packet_hi) return &c;
  return nullptr;
}

int32_t peek_half(uint32_t address) {
  uint32_t word = 0;
  if (!psx_mem_peek32(address & ~3u, &word)) return 0;
  // Sign-extended, as positions and limits can be negative.
  return int16_t((word >> (8 * (address & 2))) & 0xFFFF);
}

uint32_t peek_byte(uint32_t address) {
  uint32_t word = 0;
  return psx_mem_peek32(address & ~3u, &word) ? (word >> (8 * (address & 3))) & 0xFF : 0;
}

bool camera_applies() {
  return camera.x_addr != 0 && gpu_ws_nw_active() && gpu_display_base_width() <= kCameraMaxWidth;
}

}  // namespace

void gpu_ws_set_nw_camera_flags(uint32_t camera_x, uint32_t minimum, uint32_t maximum, uint32_t enable) {
  camera.x_addr = camera_x;
  camera.min_addr = minimum;
  camera.max_addr = maximum;
  camera.enable_addr = enable;
  // Splits made from the old addresses no longer apply. The clip goes back to zero until the next
  // dispatched primitive sets it.
  gpu_ws_camera_reset();
  gpu_backend_set_wide_clip(0, 0, 0, 0);
}

// A split already computed for this frame stays; the new limits count from the next one computed.
void gpu_ws_set_nw_camera_clamp(int enable, int32_t minimum, int32_t maximum) {
  camera.clamp = enable != 0;
  camera.clamp_min = minimum;
  camera.clamp_max = maximum;
}

bool gpu_ws_nw_camera_configured() { return camera.x_addr != 0; }

void gpu_ws_nw_camera_update() {
  const uint32_t frame = ws_frame();
  // The first call in a frame fixes the split, so the primitives of that frame share one even if
  // the game moves its camera meanwhile.
  if (!camera_applies() || (camera.split_valid && camera.split_frame == frame)) return;
  const int32_t b = gpu_ws_nw_extension();
  const int32_t c = peek_half(camera.x_addr);
  const int32_t d = camera.clamp ? camera.clamp_min : peek_half(camera.min_addr);
  const int32_t e = camera.clamp ? camera.clamp_max : peek_half(camera.max_addr);
  // No enable address means enabled. A zero flag byte gives the plain extension on both sides.
  const bool enabled = camera.enable_addr == 0 || peek_byte(camera.enable_addr) != 0;
  camera.split = enabled ? ws_camera_split(b, c, d, e) : WsCameraMargins{b, b, 0, 0, 0};
  camera.split_frame = frame;
  camera.split_valid = true;
}

WsCameraMargins ws_camera_split(int32_t b, int32_t c, int32_t d, int32_t e) {
  WsCameraMargins m{b, b, 0, 0, 0};
  // A position outside its limits gets the even split, as there is no distance to an edge to share
  // out.
  if (b <= 0 || c < d || c > e) return m;
  // Shares 2 * b columns by the room on each side. With b 53 and limits 0 to 704, position 20 has
  // 20 columns on its left, so left is 20 and right 106 - 20 = 86.
  m.right = std::min(e - c, 2 * b - std::min(c - d, b));
  m.left = std::min(c - d, 2 * b - m.right);
  // What neither side can fill is halved, the odd column going to remainder1. With limits 0 to 60,
  // position 20 gives left 20 and right 40, leaving 46 as 23 and 23.
  const int32_t rest = 2 * b - m.left - m.right;
  m.remainder0 = rest / 2;
  m.remainder1 = rest - rest / 2;
  // How far the picture sits from its centred place: 20 - 53 = -33 in the first example, 20 + 23 -
  // 53 = -10 in the second.
  m.shift = m.left + m.remainder0 - b;
  return m;
}

// The camera's split when it was computed this frame or the one before;
// otherwise the extension on both sides while native-wide is active.
void gpu_ws_nw_camera_margins(WsCameraMargins* out) {
  if (camera_applies() && camera.split_valid && ws_frame() - camera.split_frame <= 1) {
    *out = camera.split;
    return;
  }
  const int32_t ext = gpu_ws_nw_active() ? gpu_ws_nw_extension() : 0;
  *out = {ext, ext, 0, 0, 0};
}

void gpu_ws_camera_dispatch(uint8_t opcode) {
  const bool region = gpu_ws_wide_coord_region_set();
  // Opcodes 0x20 to 0x7F are the drawing primitives; other commands leave the clip as it was.
  if ((camera.x_addr == 0 && !region) || opcode < 0x20 || opcode >= 0x80) return;
  const GpuState& s = gpu_regs;
  const bool narrow_wide = gpu_ws_nw_active() && gpu_display_base_width() <= kCameraMaxWidth;
  if (narrow_wide) {
    // The margins of the rows the game draws into start black each frame
    // (each display list, when the game places packets in wide coordinates).
    const uint32_t top = uint32_t(s.draw_area_top) & 511;
    const uint32_t stamp = region ? gpu_ws_prescan_generation() : ws_frame();
    const GpuModuleState& mod = gpu_module;
    const uint32_t* end = mod.display_buffer_x + mod.display_buffer_count;
    // Only a draw area starting at a display buffer's X has its margins cleared, which leaves
    // off-screen drawing out.
    const bool buffer = std::find(mod.display_buffer_x, end, uint32_t(s.draw_area_left)) != end;
    // Cleared once per stamp: a second clear would wipe what earlier primitives have drawn into
    // the margins.
    if (buffer && !(camera.cleared_row_valid[top] && camera.cleared_row_frame[top] == stamp)) {
      camera.cleared_row_valid[top] = true;
      camera.cleared_row_frame[top] = stamp;
      gpu_backend_wide_fill_margins(s.draw_area_left, s.draw_area_top, s.draw_area_bottom - s.draw_area_top + 1, 0, 3);
    }
  }
  WsCameraMargins m{};
  // The packet's slot camera comes first, then a layer camera covering it, then the frame's common
  // split.
  const bool slot = region && gpu_ws_wide_slot_camera(&m.shift, &m.remainder0, &m.remainder1);
  const LayerCamera* layer =
      !slot && camera.x_addr != 0 && gpu_display_base_width() <= kCameraMaxWidth ? layer_camera_of_command() : nullptr;
  if (layer)
    m = layer->margins;
  else if (!slot)
    gpu_ws_nw_camera_margins(&m);
  // HUD packets stay where the plain extension puts them.
  int side;
  if (gpu_ws_nw_active() && (gpu_ws_in_left_hud_range() || (!slot && gpu_ws_side_tag_lookup(&side))))
    m.shift = m.remainder0 = m.remainder1 = 0;
  // Set again for each primitive, because neighbouring packets can belong to different layers or
  // to the HUD.
  gpu_backend_set_wide_clip(camera.x_addr != 0 && narrow_wide, m.shift, m.remainder0, m.remainder1);
}

void gpu_ws_bg2d_set_layer_camera(int index, uint32_t packet_lo, uint32_t packet_hi, const WsCameraMargins* margins) {
  if (index < 0 || index >= kWsLayerCameras || !margins) return;
  // Stored as physical addresses, the form layer_camera_of_command compares. The margins are
  // copied, so the caller's struct need not outlive the call.
  layer_cameras[index] = {true, packet_lo & 0x1FFFFFFF, packet_hi & 0x1FFFFFFF, ws_frame(), *margins};
  ++layer_camera_notes;
}

uint32_t gpu_ws_bg2d_layer_camera_notes() { return layer_camera_notes; }

void gpu_ws_camera_reset() {
  std::fill(std::begin(layer_cameras), std::end(layer_cameras), LayerCamera{});
  layer_camera_notes = 0;
  camera.split_valid = false;
  // The stamps themselves may stay, as they are read only when the valid flag is set.
  std::fill(std::begin(camera.cleared_row_valid), std::end(camera.cleared_row_valid), false);
}
