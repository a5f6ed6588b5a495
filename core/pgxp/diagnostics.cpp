// The tracker's statistics, its three rings and the guest address probes.
#include <cstdlib>

#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4 {

// Gathers the tracker's counters, three rings of recent events and a few guest addresses for a
// debugger to read. Each ring has a count that runs on without wrapping; masking it with the
// power-of-two size gives the slot, so the newest entry is at count - 1 and old ones are
// overwritten. The view functions hand out the ring's own storage and that count, not a copy.
PgxpStats pgxp_stats;
PgxpStoreRing pgxp_store_ring;

namespace {

PgxpTriangleRecord triangle_ring[kPgxpTriangleRingSize];
uint64_t triangle_count;
PgxpMissEntry miss_ring[kPgxpMissRingSize];
uint64_t miss_count;

struct Probes {
  uint32_t last, second, code, glow, box;
};
Probes probes;

constexpr uint32_t tag_of(const char (&text)[5]) {
  // Packs the first character lowest, as a little-endian word holds it: "CODE" becomes 0x45444F43.
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// Accepts word-aligned addresses from 0x800F0000 to 0x800F7FFC. The mask keeps the two low bits,
// so 0x800F0002 fails.
bool in_probe_window(uint32_t address) { return (address & ~0x7FFCu) == 0x800F0000; }

}  // namespace

void pgxp_store_ring_allocate() {
  PgxpStoreRing& ring = pgxp_store_ring;
  // Repeated calls keep the existing ring. If the allocation fails, the view goes on reporting an
  // empty one.
  if (!ring.entries) {
    ring.entries = static_cast<PgxpStoreRingEntry*>(std::calloc(kPgxpStoreRingSize, sizeof(PgxpStoreRingEntry)));
  }
}

void pgxp_miss_ring_push(PgxpMissEntry* entry) {
  entry->sequence = miss_count;
  miss_ring[miss_count++ & (kPgxpMissRingSize - 1)] = *entry;
}

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

void pgxp_stats_copy(PgxpStats* out) {
  if (out) *out = pgxp_stats;
}

void pgxp_count_rect(int precise) { ++(precise ? pgxp_stats.rect_bypass : pgxp_stats.rect_partial); }

void pgxp_count_nclip(int disagree, int corrected) {
  if (disagree) ++pgxp_stats.nclip_disagree;
  if (corrected) ++pgxp_stats.nclip_corrected;
}

void pgxp_count_triangle(int precise_vertices) {
  if (precise_vertices >= 3) {
    ++pgxp_stats.tri_precise;
  } else if (precise_vertices <= 0) {
    ++pgxp_stats.tri_native;
  } else {
    ++pgxp_stats.tri_mixed;
  }
}

void pgxp_tri_ring_push(const PgxpTriangleRecord* record) {
  if (!record) return;
  PgxpTriangleRecord& slot = triangle_ring[triangle_count & (kPgxpTriangleRingSize - 1)];
  slot = *record;
  // Sequence and pass are set after the copy, so whatever the caller put there is replaced.
  slot.sequence = triangle_count++;
  slot.pass = pgxp_checkpoint_is_open() ? 1 : 0;
}

uint64_t pgxp_tri_ring_view(const PgxpTriangleRecord** base, uint32_t* capacity) {
  if (base) *base = triangle_ring;
  if (capacity) *capacity = kPgxpTriangleRingSize;
  return triangle_count;
}

uint64_t pgxp_store_ring_view(const PgxpStoreRingEntry** base, uint32_t* capacity) {
  const PgxpStoreRing& ring = pgxp_store_ring;
  if (base) *base = ring.entries;
  if (capacity) *capacity = ring.entries ? kPgxpStoreRingSize : 0;
  return ring.entries ? ring.count : 0;
}

uint64_t pgxp_miss_ring_view(const PgxpMissEntry** base, uint32_t* capacity) {
  if (base) *base = miss_ring;
  if (capacity) *capacity = kPgxpMissRingSize;
  return miss_count;
}

void pgxp_set_trace_sources(const uint32_t* store_pc, const uint64_t* frame_counter) {
  // The pointers are kept, not the values, so both variables must outlive their use by the ring.
  pgxp_store_ring.store_pc = store_pc;
  pgxp_store_ring.frame_counter = frame_counter;
}

void pgxp_probe_note(uint32_t address) {
  if (in_probe_window(address)) probes.last = address;
}

void pgxp_probe_note_tagged(uint32_t address, uint32_t tag) {
  if (!in_probe_window(address)) return;
  probes.last = address;
  if (tag == tag_of("CODE")) probes.code = address;
  if (tag == tag_of("GLOW")) probes.glow = address;
  if (tag == tag_of("BOX_")) probes.box = address;
}

// Tagged addresses win over the last one seen, in a fixed order. Nothing clears them, so a CODE
// address, once noted, is returned from then on; 0 means none was seen.
uint32_t pgxp_probe_best() {
  if (probes.code) return probes.code;
  if (probes.glow) return probes.glow;
  if (probes.box) return probes.box;
  return probes.last;
}

void pgxp_probe_note_second(uint32_t address) {
  if (in_probe_window(address)) probes.second = address;
}

uint32_t pgxp_probe_second() { return probes.second; }
