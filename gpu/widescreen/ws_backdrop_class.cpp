// Which primitives are backdrop (stretched over the native-wide margins)
// and which are textured edges.
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_dispatch.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Sorts the current GP0 primitive into 1 for a backdrop to stretch, 2 for a textured edge or 0 for
// neither. gpu_ws_backdrop_class runs its tests in a fixed order and the first that decides wins:
// UI polygon, debug selection, wide-coordinate tag, textured edges, then the two that hold only
// until a Gouraud primitive is seen in the frame. The setters fill the shared state it reads, and
// the debug selection counts its matches for the counter functions.
struct BackdropSettings {
  bool flat = false;
  bool phase = false;
  bool textured_edges = false;
  int32_t textured_edge_scale = 0;
};

BackdropSettings backdrop;

// A debug selection of the primitives to stretch, by one test instead of
// the settings, with counts of what it selected.
struct StretchMatch {
  int mode = 0;
  uint32_t lo = 0, hi = 0, value = 0;
  uint64_t matches = 0, tagged = 0;
  uint64_t last_matches = 0, last_tagged = 0;
};

StretchMatch stretch_match;

// The top three bits give the primitive kind (1 polygon, 3 rectangle) and bit 26 marks a texture:
// opcode 0x2C & 0xE4 is 0x24, so it passes.
bool is_textured_polygon(uint32_t first_word) { return (first_word & 0xE4000000u) == 0x24000000u; }
bool is_textured_sprite(uint32_t first_word) { return (first_word & 0xE4000000u) == 0x64000000u; }

bool is_textured(uint32_t first_word) { return is_textured_polygon(first_word) || is_textured_sprite(first_word); }

bool debug_match(const uint32_t* w) {
  const StretchMatch& m = stretch_match;
  switch (m.mode) {
    case 1: {
      const uint32_t address = gpu_regs.gp0_cmd_source_addr & 0x1FFFFFFF;
      // Both sides are physical addresses, so the segment a packet was named through does not
      // matter. 0xFFFFFFFF marks a command without a source address.
      return gpu_regs.gp0_cmd_source_addr != 0xFFFFFFFFu && address >= m.lo && address < m.hi;
    }
    // Word 2 holds the first texture coordinate with the CLUT in its upper half, for polygons and
    // sprites alike.
    case 2: return is_textured(w[0]) && (w[2] >> 16) == (m.value & 0xFFFF);
    case 3: return is_textured_polygon(w[0]) && ((w[4] >> 16) & 0x1FF) == (m.value & 0x1FF);
    case 4: return gpu_ws_is_sprite_tagged() != 0;
    case 5: return is_textured(w[0]) && !gpu_ws_is_sprite_tagged();
    case 6: return is_textured(w[0]);
    case 7: return true;
    // Mode 8 lands here; mode 0 does not, as gpu_ws_backdrop_class tests for it first.
    default: return !is_textured(w[0]);
  }
}

}  // namespace

void gpu_ws_set_debug_stretch(int mode, uint32_t lo, uint32_t hi, uint32_t value) {
  // A mode outside 1 to 8 switches the selection off and zeroes its operands, but leaves the
  // counters alone.
  const bool on = mode >= 1 && mode <= 8;
  stretch_match.mode = on ? mode : 0;
  stretch_match.lo = on ? lo & 0x1FFFFFFF : 0;
  stretch_match.hi = on ? hi & 0x1FFFFFFF : 0;
  stretch_match.value = on ? value : 0;
}

uint64_t gpu_ws_stretch_counters_take() {
  StretchMatch& m = stretch_match;
  m.last_matches = m.matches;
  m.last_tagged = m.tagged;
  // Starts a new counting period; the finished one stays readable through
  // gpu_ws_stretch_counters_last.
  m.matches = m.tagged = 0;
  return m.last_tagged;
}

void gpu_ws_stretch_counters_last(uint64_t* matches, uint64_t* tagged) {
  if (matches) *matches = stretch_match.last_matches;
  if (tagged) *tagged = stretch_match.last_tagged;
}

void gpu_ws_set_flat_backdrop(int flag) { backdrop.flat = flag != 0; }
int gpu_ws_flat_backdrop() { return backdrop.flat; }
void gpu_ws_set_phase_backdrop(int flag) { backdrop.phase = flag != 0; }

void gpu_ws_set_textured_edges(int flag, int32_t scale) {
  backdrop.textured_edges = flag != 0;
  backdrop.textured_edge_scale = scale;
}

int32_t gpu_ws_textured_edge_scale() { return backdrop.textured_edge_scale; }

int gpu_ws_backdrop_class() {
  if (ws_ui_polygon_backdrop()) return 1;
  // A primitive the debug selection rejects does not fall through to the settings below.
  if (stretch_match.mode != 0) {
    if (!debug_match(gpu_regs.gp0_cmd_buf)) return 0;
    ++stretch_match.matches;
    if (gpu_ws_is_sprite_tagged()) ++stretch_match.tagged;
    return 1;
  }
  if (gpu_ws_wide_coords_tagged()) return 0;
  // Tested before the sprite tag, so a tagged textured polygon counts as an edge while this
  // setting is on.
  if (backdrop.textured_edges && is_textured_polygon(gpu_regs.gp0_cmd_buf[0])) return 2;
  // Games that draw their backdrop first and the 3D scene after it.
  if (backdrop.phase && !gpu_ws_gouraud_seen_this_frame()) return 1;
  return gpu_ws_is_sprite_tagged() && !gpu_ws_gouraud_seen_this_frame() ? 1 : 0;
}
