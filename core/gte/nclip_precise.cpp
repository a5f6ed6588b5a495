// NCLIP with the precision tracker: the culling correction of MAC0 and the
// precise sign kept beside the result for the widescreen engine's branch
// sites and native overlay code, with their statistics.
#include <algorithm>
#include <cstring>

#include "core/gte/gte_internal.h"
#include "core/hooks/overlay.h"
#include "core/hooks/widescreen.h"
#include "core/run/translated_calls.h"

namespace VarnlodeV4 {
namespace {

// Compares the sign of MAC0 after NCLIP with the sign of the area spanned by the tracked,
// unrounded vertices, and keeps the outcome for code that tests MAC0 later. gte_precision_nclip
// first lets adjust_for_culling replace MAC0, then record stores the final value and its precise
// sign in nclip.last, the older record moving to nclip.previous. A caller hands in the MAC0 value
// it holds, and a record answers only if that value matches. Two fixed hash tables count outcomes
// by store PC and by hook key.
struct GteNclipRecord {
  int32_t value;
  int8_t sign;
  bool valid;
  bool override_sign;
  uint32_t epoch;
};

constexpr int kTableSize = 256;

struct NclipState {
  GteNclipRecord last, previous;
  uint64_t precise, failed, flips;
  GteNclipSiteStat sites[kTableSize];
  uint32_t sites_full;
  GteNclipHookStat hooks[kTableSize];
  uint32_t hooks_full;
  bool hook_enabled = true;
};
NclipState nclip;

int8_t sign_of(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The open-addressed slot of `key`, or null when the table is full.
template <class Stat>
Stat* slot_of(Stat (&table)[kTableSize], uint32_t key, uint32_t& full) {
  // The top 8 bits of the product give a start index of 0..255, which fits only while kTableSize
  // is 256. Key 0 marks a free slot, and slots are freed only by clearing the whole table, so
  // probing can stop at the first free one.
  uint32_t i = (key * 0x9E3779B1u) >> 24;
  for (int n = 0; n < kTableSize; ++n, i = (i + 1) & (kTableSize - 1)) {
    if (table[i].key == key) return &table[i];
    if (table[i].key == 0) {
      table[i].key = key;
      return &table[i];
    }
  }
  ++full;
  return nullptr;
}

bool tracking_open() { return !gte_precision_suspension && gte_precision_hold_count == 0; }

uint32_t packed_of(const GteScreenPoint& p) { return uint16_t(p.x) | uint32_t(uint16_t(p.y)) << 16; }

// Vertex k's precise point belongs to its integer point, or lies beyond the
// screen edge it was saturated to.
bool consistent(const GteScreenPoint& p, uint16_t z, uint32_t half_h, int32_t x16, int32_t y16, bool* edge) {
  // The shift rounds down to whole pixels. Y has to match exactly; only X may differ, and only at
  // a saturated edge: p.x = 1023 with px = 1500 passes and sets *edge, while p.x = 1000 with px =
  // 1001 fails.
  const int32_t px = x16 >> 16, py = y16 >> 16;
  if (z == 0 || z < half_h || py != p.y || px < -4095 || px > 4095) return false;
  if (px == p.x) return true;
  if ((p.x == 1023 && px >= 1024) || (p.x == -1024 && px < -1024)) {
    *edge = true;
    return true;
  }
  return false;
}

void adjust_for_culling(GteWorkRegs& w) {
  if (!gte_geometry_correction_on || !tracking_open() || overlay_hooks.overlay_in_shadow()) return;
  int64_t area;
  // A zero area has no sign to impose, so MAC0 stays as computed.
  if (!pgxp_precise_nclip(packed_of(w.sxy[0]), packed_of(w.sxy[1]), packed_of(w.sxy[2]), &area) || area == 0) return;
  const int8_t s = sign_of(area);
  if (s == sign_of(w.mac[0])) return;
  const bool corrected = pgxp_culling() != 0;
  if (corrected) {
    // Negating in unsigned arithmetic keeps the most negative int64_t from overflowing.
    const uint64_t magnitude = area < 0 ? uint64_t(0) - uint64_t(area) : uint64_t(area);
    // The area carries 32 fraction bits, so this rounds to whole units: an area of -1.5 gives
    // magnitude 2 and MAC0 = -2. The lower bound of 1 keeps a tiny area from rounding to 0 and
    // losing its sign.
    const uint64_t scaled = std::clamp<uint64_t>((magnitude + 0x80000000u) >> 32, 1, 0x7FFFFFFF);
    w.mac[0] = s * int32_t(scaled);
  }
  pgxp_count_nclip(1, corrected);
}

void record(const GteWorkRegs& w) {
  // The shift comes before any early return, so previous stays the NCLIP just before last even
  // when the new one gets no precise sign.
  nclip.previous = nclip.last;
  nclip.previous.valid = nclip.last.valid && tracking_open();
  nclip.last.value = w.mac[0];
  // Cleared first, so that the returns below leave a record which answers nobody.
  nclip.last.valid = false;
  nclip.last.override_sign = false;
  if (!widescreen_hooks.gpu_ws_nclip_widening_active() || !tracking_open()) return;
  int32_t x[3], y[3];
  for (uint32_t k = 0; k < 3; ++k) {
    if (!pgxp_sxy_get_checked(k, packed_of(w.sxy[k]), 1, &x[k], &y[k])) {
      ++nclip.failed;
      return;
    }
  }
  ++nclip.precise;
  const int64_t area = pgxp_doubled_area(x, y);
  nclip.last.sign = sign_of(area);
  nclip.last.valid = true;
  nclip.last.epoch = gte_precision_epoch();
  const uint32_t half_h = gte_scaled_h(w.h) / 2;
  bool all = true, edge = false;
  // SZ has four entries and SXY three, so vertex k pairs with sz[k + 1].
  for (int k = 0; k < 3; ++k) all = all && consistent(w.sxy[k], w.sz[k + 1], half_h, x[k], y[k], &edge);
  // One vertex that disagrees with its integer point vetoes the override, and without a vertex
  // past the left or right edge the integer sign stands.
  nclip.last.override_sign = all && edge;
  // A MAC0 of 0 counts as a flip against either nonzero precise sign.
  const bool flip = (w.mac[0] >= 0 && area < 0) || (w.mac[0] <= 0 && area > 0);
  if (flip) ++nclip.flips;
  // Key 0 would read as a free slot, so an unset PC is counted under 1.
  const uint32_t key = last_store_pc ? last_store_pc : 1;
  if (GteNclipSiteStat* site = slot_of(nclip.sites, key, nclip.sites_full)) {
    ++site->count;
    if (flip) ++site->flips;
    bool at_edge = false;
    for (int k = 0; k < 3; ++k) {
      for (const int32_t c : {int32_t(w.sxy[k].x), int32_t(w.sxy[k].y)}) at_edge = at_edge || c == -1024 || c == 1023;
    }
    if (at_edge) ++site->edge;
    site->frame = gte_host_frame_number();
  }
}

int precise_sign(const GteNclipRecord& r, int32_t value, int32_t* sign) {
  // The value test ties the answer to the NCLIP that produced it, the epoch test rejects records
  // from before a reset.
  if (!r.valid || !r.override_sign || r.value != value || r.epoch != gte_precision_epoch() || !tracking_open()) return 0;
  if (sign) *sign = r.sign;
  return 1;
}

}  // namespace

void gte_precision_nclip(GteWorkRegs& w) {
  // The order matters: record must store MAC0 as corrected, since later lookups compare with that
  // value.
  adjust_for_culling(w);
  record(w);
}

void gte_nclip_records_invalidate() {
  nclip.last.valid = false;
  nclip.previous.valid = false;
}

}  // namespace VarnlodeV4

using namespace VarnlodeV4;

int gte_nclip_precise_sign(int32_t value, int32_t* sign) { return precise_sign(nclip.last, value, sign); }
int gte_nclip_precise_sign_prev(int32_t value, int32_t* sign) { return precise_sign(nclip.previous, value, sign); }

int32_t gte_nclip_sign_hook(int32_t value, uint32_t key) {
  const int32_t s = sign_of(value);
  bool matched = false;
  int32_t result = s;
  if (nclip.hook_enabled && nclip.last.valid) {
    // Unlike precise_sign, this asks for no override_sign: a valid record with the same MAC0 value
    // is enough. Without a match the plain sign of value is returned.
    matched = value == nclip.last.value;
    if (matched) result = nclip.last.sign;
  }
  if (tracking_open()) {
    if (GteNclipHookStat* hook = slot_of(nclip.hooks, key, nclip.hooks_full)) {
      ++hook->calls;
      if (matched && result != s) ++hook->changed;
      // Also counts calls made while the hook is disabled or no valid record exists.
      if (!matched) ++hook->unmatched;
      hook->frame = gte_host_frame_number();
    }
  }
  return result;
}

void gte_nclip_counters(uint64_t* precise, uint64_t* failed, uint64_t* flips) {
  if (precise) *precise = nclip.precise;
  if (failed) *failed = nclip.failed;
  if (flips) *flips = nclip.flips;
}

namespace {

template <class Stat>
int used_slots(const Stat (&table)[kTableSize], Stat* out, int n) {
  int copied = 0;
  for (const Stat& s : table) {
    // A null out yields 0, not the number of used slots. Entries come in slot order, not sorted by
    // key or count.
    if (copied >= n || !out) break;
    if (s.key != 0) out[copied++] = s;
  }
  return copied;
}

}  // namespace

int gte_nclip_site_stats(GteNclipSiteStat* out, int n) { return used_slots(nclip.sites, out, n); }
int gte_nclip_hook_stats(GteNclipHookStat* out, int n) { return used_slots(nclip.hooks, out, n); }

void gte_nclip_stats_clear() {
  // Only the tables and their full counts restart; the totals of gte_nclip_counters and the two
  // records are kept.
  std::memset(nclip.sites, 0, sizeof nclip.sites);
  std::memset(nclip.hooks, 0, sizeof nclip.hooks);
  nclip.sites_full = nclip.hooks_full = 0;
}

void gte_set_nclip_hook_enabled(int on) { nclip.hook_enabled = on != 0; }
int gte_nclip_hook_enabled() { return nclip.hook_enabled; }
