// The GTE's precision records: suspension, hold and epoch, the hand-offs
// after each projected vertex, and geometry correction's screen-position
// table with its render-pass checkpoint.
#include <cstdlib>
#include <cstring>

#include "core/exec/exec.h"
#include "core/growable_log.h"
#include "core/gte/gte_internal.h"
#include "core/hooks/gpu.h"

namespace VarnlodeV4 {

// Decides when precise vertex data may be used, and maps integer screen points to unrounded
// positions. gte_precision_vertex passes each projected vertex to the pgxp tracker and, with the
// fallback on, records it in the table that screen_position reads. Cells carry the epoch they were
// written in, so new_epoch normally drops them all without touching the table. A hold postpones a
// requested new epoch to the last release. A checkpoint logs cells before they are overwritten, so
// that its end can put them back.
bool gte_precision_suspension = false;
bool gte_geometry_correction_on = false;
int32_t gte_precision_hold_count = 0;

namespace {

constexpr int32_t kScreenSide = 2048;
// 2048 x 2048 is 4194304 cells of 16 bytes, 64 MiB, which is why the table is allocated only when
// correction is first enabled.
constexpr uint32_t kScreenCells = uint32_t(kScreenSide) * kScreenSide;
constexpr uint32_t kUndoFirstCapacity = 0x4000;

struct GteScreenCell {
  int32_t x, y;  // 16.16
  uint32_t epoch;
  // Set once two different positions claim the same pixel in one epoch; the cell then answers no
  // lookup until a later epoch rewrites it.
  uint32_t conflict;
};

struct UndoEntry {
  GteScreenCell* cell;
  GteScreenCell before;
};

struct PrecisionState {
  // Starts at 1 because zeroed cells carry epoch 0 and must read as stale.
  uint32_t epoch = 1;
  // A reset arrived during a hold; the last release carries it out.
  uint32_t hold_pending;
  uint32_t lookups, hits, stale, conflicts;
  GteScreenCell* table;
  // Render-pass checkpoint.
  uint32_t nesting;
  // One bit per cell, set when the cell is already in the undo log.
  uint64_t* dirty;
  UndoEntry* undo;
  uint32_t undo_count, undo_capacity;
  bool overflow;
  uint32_t saved_epoch;
  const GteScreenCell* saved_table;
  int32_t saved_hold;
  uint32_t saved_pending;
};
PrecisionState state;

void new_epoch() {
  gte_nclip_records_invalidate();
  // After a wrap, old stamps could equal new epochs, so the table is wiped and counting restarts
  // at 1.
  if (++state.epoch == 0) {
    if (state.table) std::memset(state.table, 0, sizeof(GteScreenCell) * size_t(kScreenCells));
    state.epoch = 1;
  }
}

bool on_screen(int32_t v) { return v >= -1024 && v <= 1023; }

GteScreenCell* cell_of(uint32_t packed) {
  const int32_t x = int16_t(packed), y = int16_t(packed >> 16);
  if (!state.table || !on_screen(x) || !on_screen(y)) return nullptr;
  // Coordinates -1024..1023 shift to 0..2047: (-1024, -1024) is cell 0, (0, 0) is 1024 * 2048 +
  // 1024 = 2098176.
  return &state.table[uint32_t(y + 1024) * kScreenSide + uint32_t(x + 1024)];
}

int screen_position(uint32_t packed, int32_t* x16, int32_t* y16, bool counted) {
  if (gte_precision_hold_count != 0 || !gte_geometry_correction_on) return 0;
  const GteScreenCell* cell = cell_of(packed);
  if (!cell) return 0;
  if (counted) ++state.lookups;
  // Tested before conflict, since a conflict mark from an older epoch means nothing now.
  if (cell->epoch != state.epoch) {
    if (counted) ++state.stale;
    return 0;
  }
  if (cell->conflict) {
    if (counted) ++state.conflicts;
    return 0;
  }
  if (x16) *x16 = cell->x;
  if (y16) *y16 = cell->y;
  if (counted) ++state.hits;
  return 1;
}

void log_cell(GteScreenCell* cell) {
  if (state.nesting == 0) return;
  // The checkpoint covers only the table that existed when it began. Without it or the dirty bits
  // the write can't be undone, so overflow makes the end discard everything.
  if (state.table != state.saved_table || !state.dirty) {
    state.overflow = true;
    return;
  }
  const size_t bit = size_t(cell - state.table);
  uint64_t& word = state.dirty[bit >> 6];
  const uint64_t mask = uint64_t{1} << (bit & 63);
  // Only the first write is logged, because it alone sees the contents from the start of the
  // checkpoint.
  if (word & mask) return;
  if (state.undo_count == state.undo_capacity &&
      !psx_grow_log(state.undo, state.undo_capacity, kUndoFirstCapacity)) {
    state.overflow = true;
    return;
  }
  // Marked only once the log has room; otherwise a cell could count as saved without an entry.
  word |= mask;
  state.undo[state.undo_count++] = {cell, *cell};
}

void record_position(uint32_t packed, int32_t x, int32_t y) {
  GteScreenCell* cell = cell_of(packed);
  if (!cell) return;
  // Must precede the write, as it copies the cell's old contents.
  log_cell(cell);
  if (cell->epoch != state.epoch) {
    *cell = {x, y, state.epoch, 0};
  } else if (cell->x != x || cell->y != y) {
    cell->conflict = 1;
  }
}

// In 16.16 the bounds are -4096 and just under 4096 pixels.
int32_t clamp_handoff(int64_t v) { return int32_t(std::clamp<int64_t>(v, -0x10000000, 0x0FFFFFFF)); }

uint32_t packed_of(const GteScreenPoint& p) { return uint16_t(p.x) | uint32_t(uint16_t(p.y)) << 16; }

}  // namespace

uint32_t gte_host_frame_number() { return uint32_t(shell_frame_counter); }

void gte_precision_vertex(const GteWorkRegs& w, const GteVertexHandoff& vertex) {
  int32_t x = clamp_handoff(vertex.x), y = clamp_handoff(vertex.y);
  const uint32_t sxy2 = packed_of(w.sxy[2]);
  const uint32_t sz3 = w.sz[3];
  if (vertex.from_view_projection) {
    pgxp_vertex_push(x, y, int32_t(sz3), sxy2);
  } else {
    if (pgxp_preserve_projection() && pgxp_cpu_tracking) {
      int32_t px, py;
      if (pgxp_precise_projection(vertex.sums[0], vertex.sums[1], vertex.sums[2], vertex.shift, w.ir[1], w.ir[2], sz3,
                                  vertex.h_scaled, w.ofx, w.ofy, vertex.ratio.ratio_num, vertex.ratio.ratio_den, &px,
                                  &py) &&
          pgxp_projection_window_check(px, py, sxy2)) {
        x = px;
        y = py;
      }
    }
    pgxp_vertex_push(x, y, int32_t(sz3), sxy2);
    if (pgxp_projection_correction() && vertex.shift == 12 && !vertex.lm) {
      const double z = double(vertex.sums[2] >> 12);
      const double h = vertex.h_scaled;
      const double r = double(vertex.ratio.ratio_num) / double(vertex.ratio.ratio_den);
      // X and Y are kept multiplied by depth, so dividing by z gives the screen position. With z =
      // 1000, a centre of 160, MAC1 = 100, h = 320 and r = 1, X is 160000 + 32000 = 192000, or 192
      // after the division.
      const GteProjectedVertex view{float(z * w.ofx / 65536.0 + double(w.mac[1]) * h * r),
                                    float(z * w.ofy / 65536.0 + double(w.mac[2]) * h), float(z), float(h / 2)};
      pgxp_attach_view(&view);
    }
  }
  if (gte_precision_hold_count == 0 && gte_geometry_correction_on && state.table && pgxp_position_fallback()) {
    // The table takes the hand-off's own X and Y, not the refined pair.
    record_position(sxy2, int32_t(vertex.x), int32_t(vertex.y));
  }
}

void gte_precision_after_load() { gte_precision_reset(); }

void gte_precision_epoch_set(uint32_t epoch) { state.epoch = epoch; }

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

int32_t pgxp_suspend() {
  // Suspension doesn't nest: a caller that gets 0 must leave pgxp_resume to the one that got 1.
  if (gte_precision_suspension) return 0;
  gte_precision_suspension = true;
  pgxp_shadow_hold();
  return 1;
}

void pgxp_resume() {
  if (!gte_precision_suspension) return;
  pgxp_shadow_release();
  gte_precision_suspension = false;
}

int gte_precision_hold() {
  if (gte_precision_hold_count == 0) state.hold_pending = 0;
  ++gte_precision_hold_count;
  pgxp_shadow_hold();
  return pgxp_shadow_active();
}

void gte_precision_release() {
  if (gte_precision_hold_count == 0) return;
  pgxp_shadow_release();
  // Only the outermost release starts the postponed epoch, however many resets came in meanwhile.
  if (--gte_precision_hold_count == 0 && state.hold_pending) {
    new_epoch();
    state.hold_pending = 0;
  }
}

void gte_precision_reset() {
  // The pgxp shadow is invalidated at once even under a hold; only the epoch change waits.
  pgxp_shadow_invalidate_all();
  if (gte_precision_hold_count != 0) {
    state.hold_pending = 1;
  } else {
    new_epoch();
  }
}

uint32_t gte_precision_epoch() { return state.epoch; }

int gte_geometry_correction_enable(int on) {
  gte_geometry_correction_on = on != 0;
  state.lookups = state.hits = state.stale = state.conflicts = 0;
  if (gte_geometry_correction_on && !state.table) {
    state.table = static_cast<GteScreenCell*>(std::calloc(kScreenCells, sizeof(GteScreenCell)));
    // Without memory for the table the feature stays off. Once allocated, the table is kept when
    // correction is switched off, and the new epoch below makes its old cells stale.
    if (!state.table) gte_geometry_correction_on = false;
  }
  new_epoch();
  return gpu_hooks.gpu_update_precision_tracking();
}

int pgxp_geometry_correction_enabled() { return gte_geometry_correction_on; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* stale, uint32_t* conflicts) {
  if (lookups) *lookups = state.lookups;
  if (hits) *hits = state.hits;
  if (stale) *stale = state.stale;
  if (conflicts) *conflicts = state.conflicts;
}

uint32_t gte_geometry_correction_hits() { return state.hits; }

int gte_screen_position_lookup(uint32_t packed_sxy, int32_t* x16, int32_t* y16) {
  return screen_position(packed_sxy, x16, y16, true);
}

int gte_screen_position_peek(uint32_t packed_sxy, int32_t* x16, int32_t* y16) {
  return screen_position(packed_sxy, x16, y16, false);
}

void gte_precision_checkpoint_begin() {
  pgxp_checkpoint_begin();
  // Nested checkpoints only count; the outermost one defines the state to return to.
  if (state.nesting++ != 0) return;
  // Allocated once and reused, which relies on the end clearing each bit it finds in the log.
  if (state.table && !state.dirty) state.dirty = static_cast<uint64_t*>(std::calloc(kScreenCells / 64, sizeof(uint64_t)));
  state.undo_count = 0;
  state.saved_epoch = state.epoch;
  state.saved_table = state.table;
  state.saved_hold = gte_precision_hold_count;
  state.saved_pending = state.hold_pending;
}

void gte_precision_checkpoint_end() {
  if (state.nesting == 0 || --state.nesting != 0) {
    pgxp_checkpoint_end();
    return;
  }
  for (uint32_t i = state.undo_count; i-- > 0;) {
    const UndoEntry& e = state.undo[i];
    *e.cell = e.before;
    const size_t bit = size_t(e.cell - state.table);
    state.dirty[bit >> 6] &= ~(uint64_t{1} << (bit & 63));
  }
  state.undo_count = 0;
  gte_precision_hold_count = state.saved_hold;
  state.hold_pending = state.saved_pending;
  // Here the table can't be rolled back, or the epoch counter has wrapped, so a fresh epoch drops
  // the cells instead.
  if (state.overflow || state.table != state.saved_table || state.epoch < state.saved_epoch) {
    state.overflow = false;
    new_epoch();
  } else {
    // Cells recorded before the checkpoint become valid again: if it began at epoch 7 and a reset
    // moved to 8, the logged cells are back to their old contents and 7 is current once more.
    state.epoch = state.saved_epoch;
  }
  pgxp_checkpoint_end();
}

int pgxp_gpu_vertex(uint32_t address, uint32_t packed, int32_t* x16, int32_t* y16, int32_t* z) {
  if (gte_precision_hold_count != 0) return 0;
  return pgxp_word_lookup(address, packed, x16, y16, z);
}

int gte_shadow_enable_forward(int on) { return pgxp_shadow_enable(on); }
