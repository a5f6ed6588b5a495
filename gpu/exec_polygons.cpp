// GP0 executor: the polygon commands, triangles and quads.
#include <algorithm>
#include <cstdlib>

#include "gpu/backend.h"
#include "gpu/diagnostics.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_divider.h"
#include "gpu/widescreen/ws_geometry.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Decodes a triangle or quad command, adjusts its vertices for widescreen, adds the drawing offset
// and hands it to the backend. A Polygon carries the state between steps: x and y are moved along
// the way, while decoded_x and decoded_y keep the command's own positions for the precision lookup
// and the sprite test. Both entry points store the texture page before they can reject anything,
// test extents before moving vertices, and add the offset just before the draw-area test. A quad
// may leave as one rectangle or sprite, otherwise as triangles 0-1-2 and 2-1-3.
struct Polygon {
  int n;
  bool textured, shaded, semi, raw;
  int32_t x[4], y[4];
  int32_t decoded_x[4], decoded_y[4];
  int word[4];  // index of each vertex word in the command
  uint32_t color[4];  // 24-bit colour words
  int u[4], v[4];
  int clut_x, clut_y;
  uint32_t texpage;
};

// Vertex 1 belongs to both halves of a quad, so the callers name just the other two: 0 and 2, or 2
// and 3. A span of 1023 columns or 511 rows passes; 1024 or 512 fails.
bool tri_extent_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
  const int32_t min_x = std::min({xs[a], xs[1], xs[b]}), max_x = std::max({xs[a], xs[1], xs[b]});
  const int32_t min_y = std::min({ys[a], ys[1], ys[b]}), max_y = std::max({ys[a], ys[1], ys[b]});
  // Oversize triangles are recovered only by the native-wide OpenGL path.
  return max_x - min_x > 1023 || max_y - min_y > 511;
}

// Builds the polygon afresh from the command buffer and leaves the buffer alone. That matters
// because gpu_gp0_dispatch may execute one command twice, once per duplicate side, and the second
// pass must start from unmoved vertices.
Polygon decode_polygon(uint8_t opcode) {
  const uint32_t* w = gpu_regs.gp0_cmd_buf;
  Polygon p{};
  p.raw = opcode & 1;
  p.semi = (opcode >> 1) & 1;
  p.textured = (opcode >> 2) & 1;
  p.n = (opcode & 0x08) ? 4 : 3;
  p.shaded = (opcode >> 4) & 1;
  // Words from one vertex to the next: a position, plus a texture word, plus a colour word. A
  // shaded textured quad has stride 3, so its positions sit at words 1, 4, 7 and 10 and the
  // command is 12 words long.
  const int stride = 1 + (p.textured ? 1 : 0) + (p.shaded ? 1 : 0);
  const bool wide = gpu_ws_wide_x();
  for (int i = 0; i < p.n; ++i) {
    const int vi = 1 + i * stride;
    p.x[i] = p.decoded_x[i] = gpu_vertex_x_of(w[vi], wide);
    p.y[i] = p.decoded_y[i] = gpu_vertex_y(w[vi]);
    p.word[i] = vi;
    // A shaded vertex has its colour in the word before its position; vertex 0 finds it in the
    // command word, whose top byte is the opcode and is masked off. Unshaded polygons repeat word
    // 0 for each vertex.
    p.color[i] = (p.shaded && i > 0 ? w[vi - 1] : w[0]) & 0xFFFFFF;
    if (p.textured) {
      p.u[i] = int(w[vi + 1] & 0xFF);
      p.v[i] = int((w[vi + 1] >> 8) & 0xFF);
    }
  }
  if (p.textured) {
    // The high halves of the first two texture words carry the palette position and the texture
    // page. The palette column is in units of 16 pixels, so a field of 3 gives x 48.
    const uint32_t t0 = w[2], t1 = w[2 + stride];
    p.clut_x = int((t0 >> 16) & 0x3F) * 16;
    p.clut_y = int((t0 >> 22) & 0x1FF);
    p.texpage = (t1 >> 16) & 0x1FF;
  }
  return p;
}

// Later rectangle commands have no texture page of their own and rebuild it from these registers
// in rect_texpage, so the bit layout here must match that one.
void store_texpage(uint32_t texpage) {
  GpuState& s = gpu_regs;
  s.texpage_x = texpage & 0xF;
  s.texpage_y = (texpage >> 4) & 1;
  s.semi_transparency = (texpage >> 5) & 3;
  s.texpage_colors = (texpage >> 7) & 3;
}

// Reads the blend mode from the registers, so for a textured polygon it must follow store_texpage,
// which puts the polygon's own mode there.
void set_semi(const Polygon& p) {
  gpu_backend_set_semi_transparency(p.semi, int(gpu_regs.semi_transparency));
}

void set_sprite_colour(uint32_t c0, bool raw) {
  gpu_backend_set_sprite_color(int(c0 & 0xFF), int((c0 >> 8) & 0xFF), int((c0 >> 16) & 0xFF),
                               raw);
}

void draw_triangle(const Polygon& p, int a, int b, int c) {
  GpuTriangleWords t;
  int v = 0;
  for (const int i : {a, b, c}) {
    t.word[v] = p.word[i];
    t.decoded_x[v] = p.decoded_x[i];
    t.decoded_y[v] = p.decoded_y[i];
    t.x[v] = p.x[i];
    t.y[v] = p.y[i];
    ++v;
  }
  gpu_tri_setup_precise(t);
  if (!p.textured) {
    if (p.shaded) {
      gpu_backend_draw_shaded_triangle(p.x[a], p.y[a], gpu_color15(p.color[a]), p.x[b], p.y[b],
                                       gpu_color15(p.color[b]), p.x[c], p.y[c],
                                       gpu_color15(p.color[c]));
    } else {
      gpu_backend_draw_flat_triangle(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c],
                                     gpu_color15(p.color[0]));
    }
    return;
  }
  gpu_tri_setup_perspective_w(t);
  if (p.shaded) {
    gpu_backend_draw_shaded_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.color[a], p.x[b],
                                              p.y[b], p.u[b], p.v[b], p.color[b], p.x[c], p.y[c],
                                              p.u[c], p.v[c], p.color[c], p.clut_x, p.clut_y,
                                              p.texpage, p.raw);
  } else {
    gpu_backend_draw_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.x[b], p.y[b], p.u[b],
                                       p.v[b], p.x[c], p.y[c], p.u[c], p.v[c], p.clut_x, p.clut_y,
                                       p.texpage);
  }
}

void add_offset(Polygon& p) {
  for (int i = 0; i < p.n; ++i) {
    p.x[i] += gpu_regs.draw_offset_x;
    p.y[i] += gpu_regs.draw_offset_y;
  }
}

// Shaded textured polygons may carry a title-block texture bank; only the
// OpenGL renderer can draw those, so elsewhere the primitive is dropped.
bool title_bank_refused(uint8_t opcode) {
  if ((opcode & 0xFC) != 0x34) return false;
  const uint16_t bank =
      mods_hooks.mod_title_block_texture(gpu_regs.gp0_cmd_source_addr & 0x1FFFFFFF, gpu_regs.gp0_cmd_buf, 9);
  return bank != 0;
}

bool corners_of_box(const Polygon& p, int32_t* min_x, int32_t* min_y, int32_t* max_x,
                    int32_t* max_y) {
  *min_x = std::min({p.x[0], p.x[1], p.x[2], p.x[3]});
  *max_x = std::max({p.x[0], p.x[1], p.x[2], p.x[3]});
  *min_y = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
  *max_y = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
  return gpu_quad_is_axis_rect(p.x, p.y);
}

// Whether precise positions keep the quad two triangles: all four vertex
// words have them. Some but not all are counted and the sprite goes on.
bool precise_quad(const Polygon& p) {
  if (!(pgxp_geometry_correction_enabled() || gpu_perspective_texturing()) ||
      gpu_regs.gp0_cmd_source_addr == 0xFFFFFFFFu) {
    return false;
  }
  int precise = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = gpu_regs.gp0_cmd_buf[p.word[i]];
    if (pgxp_vertex_probe(gpu_cmd_word_address(p.word[i]), word, p.decoded_x[i], p.decoded_y[i], nullptr, nullptr,
                          nullptr) > 0) {
      ++precise;
    }
  }
  if (precise == 4) {
    pgxp_count_rect(1);
    return true;
  }
  if (precise > 0) pgxp_count_rect(0);
  return false;
}

// A flat textured quad that is an axis-aligned rectangle with a matching
// texture rectangle becomes a sprite, unless its vertices are all precise.
// Tested on the decoded positions.
bool draw_as_sprite(const Polygon& p) {
  if (!(p.decoded_y[0] == p.decoded_y[1] && p.decoded_y[2] == p.decoded_y[3] && p.decoded_x[0] == p.decoded_x[2] &&
        p.decoded_x[1] == p.decoded_x[3] && p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] &&
        p.v[2] == p.v[3] && p.decoded_x[0] != p.decoded_x[1] && p.decoded_y[0] != p.decoded_y[2]))
    return false;
  if (precise_quad(p)) return false;
  const int x = std::min(p.x[0], p.x[1]), y = std::min(p.y[0], p.y[2]);
  const int w = std::abs(p.decoded_x[0] - p.decoded_x[1]), h = std::abs(p.decoded_y[0] - p.decoded_y[2]);
  const bool left_first = p.x[0] < p.x[1], top_first = p.y[0] < p.y[2];
  const int u_left = left_first ? p.u[0] : p.u[1], u_right = left_first ? p.u[1] : p.u[0];
  const int v_top = top_first ? p.v[0] : p.v[2], v_bottom = top_first ? p.v[2] : p.v[0];
  // One texel per pixel in forward order takes the plain call. With x running from 40 to 8 and u
  // from 0 to 32, u_left is 32 and u_right 0, so the difference is -32 against a width of 32 and
  // the mirrored quad takes the uv call.
  if (u_right - u_left == w && v_bottom - v_top == h) {
    gpu_backend_draw_sprite(x, y, w, h, u_left, v_top, p.clut_x, p.clut_y, p.texpage);
  } else {
    gpu_backend_draw_sprite_uv(x, y, w, h, u_left, v_top, u_right, v_bottom, p.clut_x, p.clut_y,
                               p.texpage);
  }
  return true;
}

// A flat quad covering the whole picture is one rectangle (widened to the
// native-wide margins), so that no seam runs along its diagonal.
bool draw_full_picture(const Polygon& p) {
  const int32_t* x = p.x;
  const int32_t* y = p.y;
  if (!(x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3] && x[0] < x[1] && y[0] < y[2])) return false;
  if (x[0] > 0 || y[0] > 0 || x[1] < gpu_display_base_width() || y[2] < gpu_ws_display_height()) return false;
  int32_t left = x[0], width = x[1] - x[0];
  gpu_ws_widen_fullscreen_rect(&left, y[0], &width, y[2] - y[0]);
  // The caller has not yet reached its own set_semi and add_offset and returns after this draw, so
  // both are done here.
  set_semi(p);
  gpu_backend_draw_rect(left + gpu_regs.draw_offset_x, y[0] + gpu_regs.draw_offset_y, width, y[2] - y[0],
                        gpu_color15(p.color[0]));
  return true;
}

// A tagged backdrop band continues into the native-wide margins; the quad
// itself is drawn as usual, unmoved. False when the quad carries no tag.
bool draw_band_pieces(const Polygon& p) {
  if (gpu_ws_mode() != kWsNativeWide || !gpu_ws_quad_tagged()) return false;
  WsRect pieces[2];
  const int n = gpu_ws_band_pieces(p.x, p.y, pieces);
  if (n > 0) set_semi(p);
  for (int i = 0; i < n; ++i)
    gpu_backend_draw_rect(pieces[i].x + gpu_regs.draw_offset_x, pieces[i].y + gpu_regs.draw_offset_y, pieces[i].w,
                          pieces[i].h, gpu_color15(p.color[0]));
  return true;
}

}  // namespace

void gpu_gp0_triangle(uint8_t opcode) {
  Polygon p = decode_polygon(opcode);
  if (p.textured) store_texpage(p.texpage);
  if (tri_extent_rejected(p.x, p.y, 0, 2)) return;
  gpu_ws_anchor_vertices(p.x, p.y, 3);
  gpu_ws_shift_vertices_x(p.x, 3);
  add_offset(p);
  if (gpu_prim_outside_draw_area(p.x, p.y, 3)) return;
  if (title_bank_refused(opcode)) return;
  // The flat textured draw call has no colour argument, so the tint and the raw flag must be set
  // beforehand. The shaded one passes both in the call.
  if (p.textured && !p.shaded) set_sprite_colour(p.color[0], p.raw);
  set_semi(p);
  draw_triangle(p, 0, 1, 2);
}

void gpu_gp0_quad(uint8_t opcode) {
  Polygon p = decode_polygon(opcode);
  if (p.textured) store_texpage(p.texpage);
  if ((opcode & 0xFC) == 0x28 && gpu_ws_divider_quad(p.x, p.y, gpu_regs.gp0_cmd_buf[0])) return;
  // The halves are judged separately. With corners (0,0), (1000,0), (0,100) and (1100,100) the
  // first spans 1000 columns and is drawn, while the second spans 1100 and is dropped. In an
  // axis-aligned rectangle both halves span the full box, so they pass or fail together.
  const bool first_rejected = tri_extent_rejected(p.x, p.y, 0, 2);
  const bool second_rejected = tri_extent_rejected(p.x, p.y, 2, 3);
  if (first_rejected && second_rejected) return;
  // A scale tag replaces the other steps of untextured quads.
  const bool scaled = !p.textured && gpu_ws_scale_tagged_quad(p.x, p.y);
  const bool tagged_flat = !p.textured && !p.shaded && gpu_ws_mode() == kWsNativeWide && gpu_ws_quad_tagged();
  int32_t anchor_x;
  // The distance from the anchor is squashed, not the position itself, so the quad closes up
  // around the anchor's column.
  if (p.textured && !p.shaded && gpu_ws_anchor_tag_lookup(&anchor_x)) {
    for (int i = 0; i < 4; ++i) p.x[i] = anchor_x + gpu_ws_squash(p.x[i] - anchor_x);
  }
  if (!tagged_flat && !scaled) gpu_ws_adjust_quad(p.x, p.y);
  if ((!p.textured || p.shaded) && !scaled) gpu_ws_group_remap_x(p.x);
  if (!p.textured && !p.shaded && draw_full_picture(p)) return;
  // The order of these tests matters: draw_band_pieces draws as a side effect and is reached just
  // for flat untextured quads. When it returns true, even with no pieces drawn, the stretch and
  // shift are skipped and the quad stays in place.
  if (!scaled && (p.textured || p.shaded || !draw_band_pieces(p))) {
    if (!(p.textured && p.shaded)) gpu_ws_stretch_edge_quad(p.x, p.y);
    gpu_ws_shift_vertices_x(p.x, 4);
  }
  add_offset(p);
  if (gpu_prim_outside_draw_area(p.x, p.y, 4)) return;
  if (p.textured && !p.shaded) set_sprite_colour(p.color[0], p.raw);
  if (p.shaded && !p.textured) {
    const uint32_t* w = gpu_regs.gp0_cmd_buf;
    const uint32_t words[4] = {w[0], w[2], w[4], w[6]};
    gpu_quad_capture_note(p.x, p.y, words);
  }
  set_semi(p);
  if (!p.textured && !p.shaded && p.semi) {
    // One rectangle, so that no pixel on the diagonal is blended twice.
    int32_t min_x, min_y, max_x, max_y;
    if (corners_of_box(p, &min_x, &min_y, &max_x, &max_y)) {
      gpu_backend_draw_rect(min_x, min_y, max_x - min_x, max_y - min_y, gpu_color15(p.color[0]));
      return;
    }
  }
  if (p.textured && !p.shaded && draw_as_sprite(p)) return;
  if (!first_rejected) draw_triangle(p, 0, 1, 2);
  if (!second_rejected) draw_triangle(p, 2, 1, 3);
}
