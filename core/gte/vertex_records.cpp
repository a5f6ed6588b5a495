// Projected-vertex records: per screen point and frame, which caller
// projected which view-space point, for the GPU's projection correction.
#include <cstdlib>

#include "core/gte/gte_internal.h"

namespace VarnlodeV4 {

// Remembers which view-space points landed on each screen pixel. Adding a record stores it in a
// ring under a running id and notes that id in the pixel's grid cell, which holds up to two
// distinct points per frame. A lookup goes from pixel to cell to ring and drops ids whose slot has
// been reused. Enabling must come first; until then adds and lookups do nothing.
bool gte_vertex_grid_present = false;

namespace {

constexpr uint32_t kRingSize = 0x20000;
constexpr uint32_t kGridSide = 2048;
constexpr int32_t kSameViewPoint = 2;

struct GteVertexRecord {
  uint32_t id, hash, caller;
  int32_t view[3];
  uint32_t h;
};
struct GteVertexCell {
  // An id of 0 means empty, which is why the sequence skips 0 when it wraps.
  uint32_t id1, id2;
  uint32_t tag;  // frame stamp << 1 | conflict
};

GteVertexRecord* ring;
GteVertexCell* grid;
uint32_t sequence;

// Adding 1 keeps frame 0 apart from the zero tag of a freshly allocated cell.
uint32_t frame_stamp() { return (gte_host_frame_number() + 1) & 0x7FFFFFFF; }

// The null test on the grid also covers the ring, since the two are allocated and freed together.
// Point (-1024, -1024) maps to index 0 and (1023, 1023) to the last cell, 4194303.
GteVertexCell* cell_of(uint32_t packed) {
  const int32_t x = int16_t(packed), y = int16_t(packed >> 16);
  if (!grid || x < -1024 || x > 1023 || y < -1024 || y > 1023) return nullptr;
  return &grid[uint32_t(y + 1024) * kGridSide + uint32_t(x + 1024)];
}

// A record lives until 131072 newer ones have been added; then its slot holds another id.
const GteVertexRecord* valid_record(uint32_t id) {
  const GteVertexRecord& r = ring[id & (kRingSize - 1)];
  return r.id == id ? &r : nullptr;
}

bool near(const GteVertexRecord& a, const GteVertexRecord& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int64_t(a.view[i]) - b.view[i]) > kSameViewPoint) return false;
  }
  return true;
}

uint32_t fnv1a(const uint32_t words[4]) {
  uint32_t h = 0x811C9DC5;
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 4; ++b) {
      h ^= (words[i] >> (8 * b)) & 0xFF;
      h *= 0x01000193;
    }
  }
  return h ? h : 1;
}

}  // namespace

void gte_vertex_record_add(uint32_t packed_sxy, uint32_t caller, const GteVector& v, const GteWorkRegs& w) {
  GteVertexCell* cell = cell_of(packed_sxy);
  if (!cell) return;
  if (++sequence == 0) sequence = 1;
  const uint32_t s = sequence;
  const uint32_t c = caller & 0x1FFFFFFF;
  const uint32_t words[4] = {c, uint16_t(v.x), uint16_t(v.y), uint16_t(v.z)};
  GteVertexRecord& r = ring[s & (kRingSize - 1)];
  r = {s, fnv1a(words), c, {}, gte_scaled_h(w.h)};
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = int64_t(w.tr[i]) * 0x1000 + int64_t(w.rt[i][0]) * v.x + int64_t(w.rt[i][1]) * v.y +
                        int64_t(w.rt[i][2]) * v.z;
    // Drops the 12 fraction bits: TR 100 with a unit matrix and v.x 5 gives 430080 >> 12, or 105.
    r.view[i] = int32_t(sum >> 12);
  }
  const uint32_t stamp = frame_stamp();
  if ((cell->tag >> 1) != stamp) {
    *cell = {s, 0, stamp << 1};
    return;
  }
  const GteVertexRecord* first = valid_record(cell->id1);
  if (first && near(*first, r)) {
    // For two matching points the smaller hash wins, so the choice is the same in either order.
    if (r.hash < first->hash) cell->id1 = s;
    return;
  }
  if (cell->id2 == 0) {
    cell->id2 = s;
    return;
  }
  const GteVertexRecord* second = valid_record(cell->id2);
  if (!second || !near(*second, r)) {
    // A third distinct point makes the pixel ambiguous, and lookups refuse it until a later frame
    // resets the cell.
    cell->tag |= 1;
  } else if (r.hash < second->hash) {
    cell->id2 = s;
  }
}

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

void gte_vertex_records_enable(int on) {
  if (!on) {
    std::free(grid);
    std::free(ring);
    grid = nullptr;
    ring = nullptr;
    gte_vertex_grid_present = false;
    return;
  }
  if (grid) return;
  grid = static_cast<GteVertexCell*>(std::calloc(size_t(kGridSide) * kGridSide, sizeof(GteVertexCell)));
  ring = static_cast<GteVertexRecord*>(std::calloc(kRingSize, sizeof(GteVertexRecord)));
  // Both or neither: a partial allocation is undone.
  if (!grid || !ring) {
    std::free(grid);
    std::free(ring);
    grid = nullptr;
    ring = nullptr;
  }
  gte_vertex_grid_present = grid != nullptr;
}

int gte_vertex_records_lookup(uint32_t packed_sxy, GteVertexRecordView out[2]) {
  const GteVertexCell* cell = cell_of(packed_sxy);
  if (!cell || cell->id1 == 0 || (cell->tag & 1)) return 0;
  // Accepts records up to four frames old. One added in frame 10 has stamp 11; frame 14 computes 4
  // and passes, frame 15 computes 5 and fails.
  if (((gte_host_frame_number() - (cell->tag >> 1) + 1) & 0x7FFFFFFF) > 4) return 0;
  int n = 0;
  for (const uint32_t id : {cell->id1, cell->id2}) {
    if (id == 0) continue;
    if (const GteVertexRecord* r = valid_record(id)) {
      out[n++] = {r->hash, r->caller, r->view[0], r->view[1], r->view[2], r->h};
    }
  }
  return n;
}
