// Which primitives are backdrop (stretched over the native-wide margins)
// and which are textured edges.
#include "gpu/gpu_state.h"
#include "gpu/ws_dispatch.h"
#include "gpu/ws_state.h"
#include "gpu/ws_tags.h"

namespace {

struct BackdropSettings {
  bool phase = false;
  bool textured_edges = false;
  int32_t textured_edge_scale = 0;
};

BackdropSettings backdrop;

bool is_textured_polygon(uint32_t first_word) { return (first_word & 0xE4000000u) == 0x24000000u; }

}  // namespace

void gpu_ws_set_phase_backdrop(int flag) { backdrop.phase = flag != 0; }

void gpu_ws_set_textured_edges(int flag, int32_t scale) {
  backdrop.textured_edges = flag != 0;
  backdrop.textured_edge_scale = scale;
}

int32_t gpu_ws_textured_edge_scale() { return backdrop.textured_edge_scale; }

int gpu_ws_backdrop_class() {
  if (ws_ui_polygon_backdrop()) return 1;
  if (gpu_ws_wide_coords_tagged()) return 0;
  if (backdrop.textured_edges && is_textured_polygon(gpu_regs.gp0_cmd_buf[0])) return 2;
  // Games that draw their backdrop first and the 3D scene after it.
  if (backdrop.phase && !gpu_ws_gouraud_seen_this_frame()) return 1;
  return gpu_ws_is_sprite_tagged() && !gpu_ws_gouraud_seen_this_frame() ? 1 : 0;
}
