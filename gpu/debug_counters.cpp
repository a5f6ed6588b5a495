// Cheap counters, transfer histories, the quad capture and the precision
// switches, read back by the debug command server and diagnostics.
#include <algorithm>
#include <cstring>

#include "gpu/backend.h"
#include "gpu/diagnostics.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_state.h"
#include "gpu/ports.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_wide_region.h"

namespace {

// Keeps tallies of GP0 traffic, logs of the A0 and C0 transfers, a one-shot quad capture and the
// precision switches, all in file-level variables with no locking. Command code pushes events in
// through the count, note and open functions, and the read functions hand back copies or totals.
// The two switches also steer drawing: for each triangle, the setup functions look up precise
// positions or depths by the address and value of its command words and pass them to the backend.
// A history entry must be opened before its words or reads can be recorded.
uint64_t gp0_words = 0;
int32_t opcode_counts[256];
uint64_t class_misc, class_fill, class_draw, class_environment, class_transfer;
uint64_t poll_hack_raises = 0;

int projection_correction = 0;
uint64_t corrected_vertices = 0;
int perspective_texturing = 0;
// Each triangle counted as seen ends in exactly one of the other four, so applied, off, no_source
// and missing add up to seen.
uint64_t geom_seen, geom_applied, geom_off, geom_no_source, geom_missing;

bool quad_capture_armed = false;
int quad_capture_count = 0;
GpuQuadCapture quad_captures[32];

// One A0 transfer: its rectangle, the first four data words and the guest registers. word_count
// keeps counting past four, so it can exceed the number of words stored.
struct A0Entry {
  uint16_t x, y, w, h;
  uint32_t words[4];
  uint32_t word_count;
  uint32_t function;
  uint32_t sp, ra, r17, r18, r4, r5;
  uint32_t frame;
  uint32_t stack[10];
};
A0Entry a0_history[128];
int a0_count = 0;
// Index of the entry that receives data words, or -1 when the latest transfer was not logged.
int a0_current = -1;

struct C0Entry {
  uint16_t x, y, w, h;
  uint32_t function;
  uint32_t sp, r17;
  GpuC0Reads reads;
  uint32_t frame;
};
C0Entry c0_history[256];
uint64_t c0_total = 0;

uint32_t frame_number() { return uint32_t(shell_frame_counter); }

// Maps a history index, 0 being the oldest kept entry, to its ring slot. Once the ring has
// wrapped, the oldest entry sits where the next write will go: with 300 transfers, index 0 is slot
// 300 % 256 = 44 and index 255 is slot 43, the newest. Returns -1 outside the kept range.
int c0_slot(int i) {
  if (i < 0 || i >= gpu_c0_history_count()) return -1;
  return c0_total <= 256 ? i : int((c0_total + uint64_t(i)) % 256);
}

}  // namespace

// Points into the newest C0 ring entry, so reads noted through it land in that history slot. Null
// until the first C0 transfer opens.
GpuC0Reads* gpu_c0_current_reads = nullptr;

void gpu_count_word() { ++gp0_words; }
void gpu_count_opcode(uint8_t opcode) { ++opcode_counts[opcode]; }
void gpu_count_poll_hack() { ++poll_hack_raises; }

// Opcodes outside these ranges, such as 0x03 to 0x1F or 0xE0, are counted in no class, so the five
// sums can be lower than the opcode totals.
void gpu_count_class(uint8_t op) {
  if (op <= 0x01) ++class_misc;
  else if (op == 0x02) ++class_fill;
  else if (op >= 0x20 && op <= 0x7F) ++class_draw;
  else if (op >= 0x80 && op <= 0xDF) ++class_transfer;
  else if (op >= 0xE1 && op <= 0xE6) ++class_environment;
}

uint64_t gpu_gp0_write_count() { return gp0_words; }
int32_t gpu_opcode_count(uint8_t opcode) { return opcode_counts[opcode]; }
uint64_t gpu_poll_hack_count() { return poll_hack_raises; }

void gpu_command_class_counts(uint64_t* misc, uint64_t* fill, uint64_t* draw, uint64_t* environment,
                              uint64_t* transfer) {
  *misc = class_misc;
  *fill = class_fill;
  *draw = class_draw;
  *environment = class_environment;
  *transfer = class_transfer;
}

void gpu_get_draw_area(int32_t out[6]) {
  const GpuState& s = gpu_regs;
  out[0] = s.draw_area_left;
  out[1] = s.draw_area_top;
  out[2] = s.draw_area_right;
  out[3] = s.draw_area_bottom;
  out[4] = s.draw_offset_x;
  out[5] = s.draw_offset_y;
}

// Coordinates outside video memory read as 0 instead of wrapping round.
uint16_t gpu_vram_peek(int x, int y) {
  if (x < 0 || x >= kVramWidth || y < 0 || y >= kVramHeight) return 0;
  return gpu_backend_vram_read(x, y);
}

// ---- Precision switches ----

int gpu_update_precision_tracking() {
  // The shadow tracking is shared by four features, so it may go off only when none of them needs
  // it. Whoever changes one of these inputs has to call this again.
  const bool needed = perspective_texturing || pgxp_geometry_correction_enabled() ||
                      ws_settings.precise_nclip || projection_correction;
  return pgxp_shadow_enable(needed ? 1 : 0);
}

void gpu_set_projection_correction(int on) {
  projection_correction = on != 0;
  // The count restarts on each call, even when the switch keeps its value.
  corrected_vertices = 0;
  pgxp_set_projection_correction(projection_correction);
  gpu_update_precision_tracking();
}

int gpu_projection_correction(uint64_t* count) {
  if (count) *count = corrected_vertices;
  return projection_correction;
}

void gpu_set_perspective_texturing(int on) {
  perspective_texturing = on != 0;
  if (perspective_texturing) {
    pgxp_shadow_enable(1);
  } else {
    // Another feature may still rely on the tracking, so switching this one off re-evaluates the
    // need instead of disabling it outright.
    gpu_update_precision_tracking();
  }
}

int gpu_perspective_texturing() { return perspective_texturing; }

int32_t gpu_perspective_prim_count() { return gpu_soft_perspective_count(); }

void gpu_geom_correction_counters(uint64_t* seen, uint64_t* applied, uint64_t* off,
                                  uint64_t* no_source, uint64_t* missing) {
  if (seen) *seen = geom_seen;
  if (applied) *applied = geom_applied;
  if (off) *off = geom_off;
  if (no_source) *no_source = geom_no_source;
  if (missing) *missing = geom_missing;
}

// Guest address a command word was fetched from, used as the key for precise lookups. The mask
// drops the segment bits: source 0x80100000 with index 3 gives 0x0010000C. 0xFFFFFFFF means there
// is no known source and is passed through unchanged.
uint32_t gpu_cmd_word_address(int index) {
  const uint32_t source = gpu_regs.gp0_cmd_source_addr;
  return source == 0xFFFFFFFFu ? source : (source & 0x1FFFFFFF) + 4 * uint32_t(index);
}

namespace {

// A vertex saturated to the screen edge by the GTE takes the precise X that
// lies beyond it.
bool take_projection_corrected_x(uint32_t address, uint32_t word, int32_t decoded_x, int32_t decoded_y,
                                 int32_t* x16) {
  // -1024 and 1023 are the limits of the saturated X, so any other value was not clamped and keeps
  // its decoded position.
  if (decoded_x != -1024 && decoded_x != 1023) return false;
  int32_t px, py;
  if (!pgxp_gpu_vertex(address, word, &px, &py, nullptr)) return false;
  // The precise values are 16.16 fixed point. The whole part of Y must match the decoded Y, which
  // rejects a stale or unrelated record, and X may lie at most 4096 pixels from zero.
  if (int16_t(uint32_t(py) >> 16) != decoded_y || px < -(1 << 28) || px > (1 << 28)) return false;
  // The precise X must lie beyond the edge that clamped it: below -1024.0 on the left, or at least
  // 1024.0 on the right.
  if (decoded_x == -1024 ? px >= -0x4000000 : px <= 0x3FFFFFF) return false;
  *x16 = px;
  return true;
}

}  // namespace

// Hands the backend 16.16 positions for one triangle. Each vertex starts from its decoded integer
// position, which geometry correction may refine and projection correction may then override in X
// only, so a failed lookup still leaves a usable vertex.
void gpu_tri_setup_precise(const GpuTriangleWords& t) {
  // Backend state persists between triangles, so the W values of the previous one are cleared
  // before any early return.
  gpu_backend_set_perspective_w(0, 0, 0, 0);
  const bool geometry = pgxp_geometry_correction_enabled() != 0;
  if (!geometry && !projection_correction) {
    gpu_backend_set_precise_vertices(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  const uint32_t* words = gpu_regs.gp0_cmd_buf;
  PgxpTriangleRecord record{};
  int precise_vertices = 0;
  int32_t px[3], py[3];
  for (int v = 0; v < 3; ++v) {
    const uint32_t word = words[t.word[v]];
    const uint32_t address = gpu_cmd_word_address(t.word[v]);
    // The shifts go through unsigned because left-shifting a negative signed value is not
    // portable.
    int32_t x16 = int32_t(uint32_t(t.decoded_x[v]) << 16), y16 = int32_t(uint32_t(t.decoded_y[v]) << 16), z = 0;
    int result = 0;
    if (geometry) {
      result = pgxp_vertex_lookup(address, word, t.decoded_x[v], t.decoded_y[v], &x16, &y16, &z);
      if (result > 0) ++precise_vertices;
    }
    if (projection_correction && take_projection_corrected_x(address, word, t.decoded_x[v], t.decoded_y[v], &x16)) {
      ++corrected_vertices;
    }
    // The lookup works in decoded coordinates, so the whole-pixel shift between decoded and final
    // position is added back afterwards. With decoded X 10 and final X 170, 160 << 16 is added and
    // the fraction is kept.
    px[v] = int32_t(uint32_t(x16) + (uint32_t(t.x[v] - t.decoded_x[v]) << 16));
    py[v] = int32_t(uint32_t(y16) + (uint32_t(t.y[v] - t.decoded_y[v]) << 16));
    record.lookup_result[v] = uint8_t(result);
    record.word_index[v] = uint8_t(t.word[v]);
    record.x[v] = int16_t(t.decoded_x[v]);
    record.y[v] = int16_t(t.decoded_y[v]);
    record.packed[v] = word;
    record.precise_x[v] = px[v];
    record.precise_y[v] = py[v];
    record.depth[v] = uint16_t(z);
  }
  // Statistics and the triangle ring cover geometry correction only; projection correction alone
  // leaves no record here.
  if (geometry) {
    pgxp_count_triangle(precise_vertices);
    record.frame = frame_number();
    record.source_address = gpu_regs.gp0_cmd_source_addr;
    record.command = uint8_t(words[0] >> 24);
    pgxp_tri_ring_push(&record);
  }
  gpu_backend_set_precise_vertices(1, px[0], py[0], px[1], py[1], px[2], py[2]);
}

// Derives relative 1/depth weights for perspective texturing. It needs a depth for all three
// vertices; one missing or zero depth leaves the whole triangle with the weights cleared above.
void gpu_tri_setup_perspective_w(const GpuTriangleWords& t) {
  gpu_backend_set_perspective_w(0, 0, 0, 0);
  ++geom_seen;
  if (!perspective_texturing) {
    ++geom_off;
    return;
  }
  if (gpu_regs.gp0_cmd_source_addr == 0xFFFFFFFFu) {
    ++geom_no_source;
    return;
  }
  float w[3];
  for (int v = 0; v < 3; ++v) {
    int32_t depth = 0;
    if (!pgxp_gpu_vertex(gpu_cmd_word_address(t.word[v]), gpu_regs.gp0_cmd_buf[t.word[v]], nullptr, nullptr, &depth) ||
        uint16_t(depth) == 0) {
      ++geom_missing;
      return;
    }
    w[v] = 1.0f / float(uint16_t(depth));
  }
  // Scaling by the largest weight makes the nearest vertex 1. Depths 100, 200 and 400 give 0.01,
  // 0.005 and 0.0025, which become 1, 0.5 and 0.25.
  const float largest = std::max({w[0], w[1], w[2]});
  if (largest > 0) {
    gpu_backend_set_perspective_w(1, w[0] / largest, w[1] / largest, w[2] / largest);
    ++geom_applied;
  }
}

// ---- Quad capture ----

void gpu_capture_quads_start() {
  quad_capture_armed = true;
  quad_capture_count = 0;
}

// Ends the capture and copies only the quads recorded, leaving the rest of the output untouched.
// The count stays until the next start, so a second call returns the same quads.
int gpu_capture_quads_take(GpuQuadCapture out[32]) {
  quad_capture_armed = false;
  std::memcpy(out, quad_captures, sizeof(GpuQuadCapture) * size_t(quad_capture_count));
  return quad_capture_count;
}

void gpu_quad_capture_note(const int32_t* xs, const int32_t* ys, const uint32_t* words) {
  // Keeps the first 32 quads after arming and drops later ones. The arrays passed in must hold
  // four elements each.
  if (!quad_capture_armed || quad_capture_count >= 32) return;
  GpuQuadCapture& q = quad_captures[quad_capture_count++];
  for (int i = 0; i < 4; ++i) {
    q.x[i] = xs[i];
    q.y[i] = ys[i];
    q.c[i] = words[i] & 0xFFFFFF;
  }
}

// ---- A0 and C0 histories ----

// Without a registered guest context the register and stack fields stay 0.
void gpu_history_open_a0(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  // Cleared before the full check, so that data words of an unlogged transfer are not added to the
  // last entry. The log keeps the first 128 transfers and never wraps.
  a0_current = -1;
  if (a0_count > 127) return;
  A0Entry& e = a0_history[a0_count];
  e = A0Entry{};
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.frame = frame_number();
  a0_current = a0_count++;
}

void gpu_history_note_a0_word(uint32_t word) {
  if (a0_current < 0) return;
  A0Entry& e = a0_history[a0_current];
  if (e.word_count < 4) e.words[e.word_count] = word;
  ++e.word_count;
}

// Unlike the A0 log, this one is a ring: the 257th transfer overwrites the first, and the slot is
// reset so no old reads remain.
void gpu_history_open_c0(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  const int slot = int(c0_total & 255);
  C0Entry& e = c0_history[slot];
  e = C0Entry{};
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.frame = frame_number();
  ++c0_total;
  gpu_c0_current_reads = &e.reads;
}

int gpu_a0_history_count() { return a0_count; }

// Returns 0 and leaves the outputs unwritten when the index is out of range. Every pointer must be
// valid.
int gpu_a0_history_rect(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                        uint32_t* word1, uint32_t* count) {
  if (i < 0 || i >= a0_count) return 0;
  const A0Entry& e = a0_history[i];
  *x = e.x;
  *y = e.y;
  *w = e.w;
  *h = e.h;
  *word0 = e.words[0];
  *word1 = e.words[1];
  *count = e.word_count;
  return 1;
}

int gpu_a0_history_words(int i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* r17,
                         uint32_t stack[10]) {
  if (i < 0 || i >= a0_count) return 0;
  const A0Entry& e = a0_history[i];
  *function = e.function;
  *sp = e.sp;
  *ra = e.ra;
  *r17 = e.r17;
  std::memcpy(stack, e.stack, sizeof e.stack);
  return 1;
}

int gpu_a0_history_tail(int i, uint32_t* r18, uint32_t* r4, uint32_t* r5, uint32_t* frame) {
  if (i < 0 || i >= a0_count) return 0;
  const A0Entry& e = a0_history[i];
  *r18 = e.r18;
  *r4 = e.r4;
  *r5 = e.r5;
  *frame = e.frame;
  return 1;
}

uint64_t gpu_c0_history_total() { return c0_total; }
int gpu_c0_history_count() { return c0_total < 256 ? int(c0_total) : 256; }

int gpu_c0_history_entry(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                         uint32_t* function, uint32_t* sp, uint32_t* r17, uint32_t* read0,
                         uint32_t* read1, uint32_t* count) {
  const int slot = c0_slot(i);
  if (slot < 0) return 0;
  const C0Entry& e = c0_history[slot];
  *x = e.x;
  *y = e.y;
  *w = e.w;
  *h = e.h;
  *function = e.function;
  *sp = e.sp;
  *r17 = e.r17;
  *read0 = e.reads.words[0];
  *read1 = e.reads.words[1];
  *count = e.reads.count;
  return 1;
}

// Yields 0 for an index out of range, which looks the same as an entry made in frame 0.
uint32_t gpu_c0_history_frame(int i) {
  const int slot = c0_slot(i);
  return slot < 0 ? 0 : c0_history[slot].frame;
}

// This build has no GPU command ring; these report its absence.
uint64_t gpu_ring_stats_total() { return 0; }
uint64_t gpu_ring_stats_depth() { return 0; }
uint32_t gpu_ring_stats_version() { return 12; }
void gpu_ring_stats_pair(uint64_t* a, uint64_t* b) {
  if (a) *a = 0;
  if (b) *b = 0;
}

// Finds the horizontal extent of the buffered primitive. Anything but a polygon is reduced to its
// first vertex, so both results are equal and width is not included.
void gpu_prim_x_range(uint8_t opcode, int32_t* min_x, int32_t* max_x) {
  const uint32_t* w = gpu_regs.gp0_cmd_buf;
  const bool wide = gpu_ws_wide_x();
  if ((opcode & 0xE0) != 0x20) {
    *min_x = *max_x = gpu_vertex_x_of(w[1], wide);
    return;
  }
  const int n = (opcode & 0x08) ? 4 : 3;
  // Words from one vertex to the next: the position, plus one for texture (bit 2) and one for
  // per-vertex colour (bit 4). Opcode 0x2C is a textured quad with stride 2, so X comes from words
  // 1, 3, 5 and 7.
  const int stride = 1 + ((opcode >> 2) & 1) + ((opcode >> 4) & 1);
  int32_t lo = 32767, hi = -32768;
  for (int i = 0; i < n; ++i) {
    const int32_t x = gpu_vertex_x_of(w[1 + i * stride], wide);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  *min_x = lo;
  *max_x = hi;
}
