// The tracker's side of the GTE hand-offs: the screen FIFO records, register
// writes, the precise projection and its window, command notices, MVMVA,
// SWC2 captures, the view lookups and the precise NCLIP area.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pgxp/pgxp_internal.h"

using namespace VarnlodeV4;

namespace {

// Keeps precise positions and unrounded matrix results beside the GTE's integer registers. The
// screen FIFO is data[12] to data[15], where 15 repeats 14; pgxp_vertex_push adds a vertex and
// pgxp_attach_view then completes that newest entry, so it has to follow the push. From there
// records are copied to shadow memory by the store captures or read back by index.
// pgxp_precise_projection and pgxp_projection_window_check only compute and judge a position and
// leave the FIFO alone.
constexpr uint32_t kSxy0 = 12;
constexpr uint32_t kSxy2 = 14;
constexpr uint32_t kSxyP = 15;
constexpr uint16_t kXy = kPgxpValidX | kPgxpValidY;

PgxpRecord* fifo() { return &pgxp_state.sets.data[kSxy0]; }

// The argument must not refer to f[0] or f[1], which are overwritten before it is read. The
// callers pass a local copy.
void shift_fifo(const PgxpRecord& newest) {
  PgxpRecord* f = fifo();
  f[0] = f[1];
  f[1] = f[2];
  f[2] = newest;
  f[3] = f[2];
}

// The MAC and IR records the GTE data set keeps: MAC1..3 at 25..27, IR1..3 at 9..11.
constexpr uint32_t kMac0 = 24;
constexpr uint32_t kIr0 = 8;

// One matrix or vector element: the precise value when the record's half
// carries it, else the integer.
double element_of(const PgxpRecord& r, int h, int32_t e, bool* precise) {
  // The half must still hold the very integer the GTE used; otherwise the record describes an
  // older value.
  if (pgxp_live(r) && (r.flags & pgxp_valid_bit(h)) && int16_t(pgxp_half(r.value, h)) == e) {
    const int32_t field = h ? r.y : r.x;
    const double p = field / 65536.0;
    // An exact field must floor to e: -1.5 is -98304 in 16.16, which shifts down to -2. An inexact
    // one may lie above e - 1 and below e + 2.
    const bool accepted = (r.flags & pgxp_inexact_bit(h)) ? (p - e > -1 && p - e < 2) : (field >> 16) == e;
    if (accepted) {
      *precise = true;
      return p;
    }
  }
  return e;
}

double ir_input(uint32_t n, int32_t e, bool* precise) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const uint32_t v = uint32_t(e);
  if (pgxp_precise_valid(s.data_precise[n], v)) {
    *precise = true;
    return s.data_precise[n].value;
  }
  const PgxpRecord& r = s.data[n];
  // The record serves as a 32-bit value only when Y is pure sign extension: for v = 0xFFFFFFFE it
  // must be 0xFFFF0000. X alone then carries the number.
  if (pgxp_live(r) && (r.flags & kXy) == kXy && r.value == v && uint32_t(r.y) == (v & 0xFFFF0000)) {
    *precise = true;
    return r.x / 65536.0;
  }
  return e;
}

// Takes a translation already multiplied by 4096 and returns it at the same scale, so it can be
// added directly to the matrix products.
double translation_input(uint32_t n, int64_t term, bool* precise) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const int64_t j = term >> 12;
  const uint32_t v = uint32_t(j);
  if (pgxp_precise_valid(s.control_precise[n], v) && int64_t(int32_t(v)) == j) {
    *precise = true;
    return s.control_precise[n].value * 4096.0;
  }
  const PgxpRecord& r = s.control[n];
  const bool fits = (j >= -0x8000 && j <= 0x7FFF) || (j >= 0 && j < 0x10000);
  if (fits && pgxp_live(r) && (r.flags & kXy) == kXy && r.value == v && uint32_t(r.y) == (v & 0xFFFF0000)) {
    *precise = true;
    // X is a signed half, so a register value of 0xC000 is recorded as about -16384; adding 65536
    // restores 49152.
    const double x = r.x / 65536.0 + ((j >= 0 && j < 0x10000 && (j & 0x8000)) ? 65536.0 : 0.0);
    return x * 4096.0;
  }
  return double(term);
}

// Limits the result to just within 4096 pixels either way in 16.16. Rounding is downwards, so that
// a later shift by 16 gives the same integer for negative positions too.
int32_t clamp_fixed(double v) {
  v = std::max(v, -268435456.0);
  if (v > 268435455.0) return 0x0FFFFFFF;
  return int32_t(std::floor(v));
}

// Whether the integer half fits the precise field: exactly, or inside the
// window preserve projection allows.
bool window_accepts(int32_t precise, uint32_t half, uint32_t packed, int bit) {
  const int32_t h = int16_t(half);
  const uint32_t sign = h < 0;
  // The wide window applies only to halves from -1023 to 1022 whose two bits from `bit` upwards
  // repeat the sign. Everything else must match exactly.
  const bool plain = !pgxp_switches.preserve_projection || h < -1023 || h > 1022 ||
                     ((packed >> bit) & 1) != sign || ((packed >> (bit + 1)) & 1) != sign;
  if (plain) return (precise >> 16) == h;
  // Accepts less than 4 pixels below h and less than 5 above: for h = 100, anything over 96 and
  // under 105.
  const int64_t d = int64_t(precise) - int64_t(h) * 65536 + 0x3FFFF;
  return d >= 0 && d < 0x8FFFF;
}

}  // namespace

void pgxp_vertex_push(int32_t x16, int32_t y16, int32_t z, uint32_t packed_sxy) {
  if (!pgxp_cpu_tracking) return;
  ++pgxp_stats.produced;
  // Starting from the previous record leaves its view in place, but the new flags drop the view
  // bit, so it is not read until pgxp_attach_view sets it again.
  PgxpRecord newest = fifo()[2];
  newest.x = x16;
  newest.y = y16;
  newest.z = int16_t(z);
  newest.flags = z != 0 ? kXy | kPgxpValidZ : kXy;
  newest.value = packed_sxy;
  newest.generation = pgxp_state.generation;
  shift_fifo(newest);
}

void pgxp_attach_view(const GteProjectedVertex* view) {
  if (!pgxp_cpu_tracking || !pgxp_switches.projection_correction || !view) return;
  PgxpRecord* f = fifo();
  f[2].view[0] = view->x;
  f[2].view[1] = view->y;
  f[2].view[2] = view->z;
  f[2].view[3] = view->w;
  f[2].flags |= kPgxpValidView;
  // SXYP was copied at the push, before the view existed, so it is copied again.
  f[3] = f[2];
}

int pgxp_precise_projection(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2,
                            uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t ratio_num,
                            int64_t ratio_den, int32_t* x16, int32_t* y16) {
  const int64_t z = sum3 >> 12;
  // Refuses whatever the GTE would have saturated: the sums must equal IR1, IR2 and SZ3 after the
  // shift, and twice the depth must exceed h, or the hardware divide overflows.
  if (shift != 12 || ratio_den <= 0 || (sum1 >> 12) != ir1 || (sum2 >> 12) != ir2 || z < 1 || z > 0xFFFF ||
      z != int64_t(sz3) || 2 * z <= int64_t(h)) {
    return 0;
  }
  // The factor 4096 in sum1 and sum3 cancels, and 65536 makes the result 16.16. With sum1 = 100 *
  // 4096, sum3 = 400 * 4096 and h = 200, q is 8 and X is 3276800, or 50 pixels, before the offset
  // and ratio.
  const double q = double(h) * 65536.0 / double(sum3);
  const double x = double(sum1) * q * double(ratio_num) / double(ratio_den) + ofx;
  const double y = double(sum2) * q + ofy;
  if (x16) *x16 = clamp_fixed(x);
  if (y16) *y16 = clamp_fixed(y);
  return 1;
}

int pgxp_projection_window_check(int32_t x16, int32_t y16, uint32_t packed_sxy) {
  // Bits 11 and 27 are the first ones above each half's 11-bit coordinate.
  if (window_accepts(x16, packed_sxy & 0xFFFF, packed_sxy, 11) && window_accepts(y16, packed_sxy >> 16, packed_sxy, 27)) {
    ++pgxp_stats.ppp_produced;
    return 1;
  }
  ++pgxp_stats.ppp_window_fallback;
  return 0;
}

void pgxp_gte_write(uint32_t reg, uint32_t value) {
  if (reg > 31 || pgxp_state.hold_depth != 0) return;
  PgxpRecord* data = pgxp_state.sets.data;
  // Writing SXYP pushes the FIFO, as on the GTE. The new entry is current and holds the word but
  // has no valid fields, so position readers refuse it.
  if (reg == kSxyP) {
    PgxpRecord newest = fifo()[2];
    newest.x = newest.y = 0;
    newest.z = 0;
    newest.flags = 0;
    newest.value = value;
    newest.generation = pgxp_state.generation;
    shift_fifo(newest);
    return;
  }
  data[reg] = pgxp_untracked(value);
  if (reg == kSxy2) data[kSxyP] = data[kSxy2];
}

void pgxp_gte_command(uint32_t funct) {
  PgxpPrecise* entries = pgxp_state.sets.data_precise;
  entries[kMac0].generation = 0;
  // NCLIP (6), AVSZ3 (45) and AVSZ4 (46) leave MAC1 to MAC3 and IR1 to IR3 as they were. MVMVA
  // (18) has its entries reset by pgxp_mvmva_report.
  if (funct == 6 || funct == 18 || funct == 45 || funct == 46) return;
  for (uint32_t n = kIr0; n <= kIr0 + 3; ++n) entries[n].generation = 0;
  for (uint32_t n = kMac0 + 1; n <= kMac0 + 3; ++n) entries[n].generation = 0;
}

void pgxp_mvmva_report(const GteMvmvaReport* report) {
  if (!pgxp_cpu_tracking || !report) return;
  PgxpRegisterSets& s = pgxp_state.sets;
  for (int i = 0; i < 3; ++i) {
    s.data[kMac0 + 1 + i] = pgxp_untracked(uint32_t(report->mac[i]));
    s.data[kIr0 + 1 + i] = pgxp_untracked(uint32_t(report->ir[i]));
    s.data_precise[kMac0 + 1 + i].generation = 0;
    s.data_precise[kIr0 + 1 + i].generation = 0;
  }
  // The refused selectors leave all six results as plain integers.
  if (!pgxp_switches.cpu_mode || report->mx == 3 || report->cv == 2) return;
  bool precise = false;
  double m[9];
  const uint32_t first = report->mx * 8;
  // Elements lie two to a control register, low half first. For mx = 1, element 5 is the high half
  // of control[10].
  for (int k = 0; k < 9; ++k) m[k] = element_of(s.control[first + uint32_t(k / 2)], k & 1, report->matrix[k], &precise);
  double v[3];
  if (report->sv < 3) {
    v[0] = element_of(s.data[2 * report->sv], 0, report->vector[0], &precise);
    v[1] = element_of(s.data[2 * report->sv], 1, report->vector[1], &precise);
    v[2] = element_of(s.data[2 * report->sv + 1], 0, report->vector[2], &precise);
  } else {
    for (int i = 0; i < 3; ++i) v[i] = ir_input(kIr0 + 1 + uint32_t(i), report->vector[i], &precise);
  }
  double t[3];
  for (int i = 0; i < 3; ++i) {
    // Translations start at control[5] for cv 0 and control[13] for cv 1.
    if (report->cv == 0 || report->cv == 1) {
      t[i] = translation_input((report->cv == 0 ? 5 : 13) + uint32_t(i), report->translation[i], &precise);
    } else {
      t[i] = double(report->translation[i]);
    }
  }
  if (!precise) return;
  const double scale = report->shift == 12 ? 4096.0 : 1.0;
  // FLAG bits for positive and negative overflow of MAC1 to MAC3; the next table has the
  // saturation bits of IR1 to IR3.
  static constexpr uint32_t kMacOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
  static constexpr uint32_t kIrSaturated[3] = {1u << 24, 1u << 23, 1u << 22};
  for (int i = 0; i < 3; ++i) {
    if (report->flag & kMacOverflow[i]) continue;
    const int64_t whole = report->translation[i] + int64_t(report->matrix[3 * i]) * report->vector[0] +
                          int64_t(report->matrix[3 * i + 1]) * report->vector[1] +
                          int64_t(report->matrix[3 * i + 2]) * report->vector[2];
    // The integer sum is redone and must give the reported MAC, so a double is never attached to a
    // result with different inputs. With row (4096, 0, 0), no translation and vector X 3, the sum
    // 12288 gives 3; a precise X of 3.5 then gives 3.5.
    if ((whole >> report->shift) != report->mac[i]) continue;
    const double value = (t[i] + m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2]) / scale;
    s.data_precise[kMac0 + 1 + uint32_t(i)] = pgxp_precise_of(value, uint32_t(report->mac[i]));
    // IR shares MAC's double only when it was not clamped to another value.
    if (!(report->flag & kIrSaturated[i]) && report->ir[i] == report->mac[i]) {
      s.data_precise[kIr0 + 1 + uint32_t(i)] = pgxp_precise_of(value, uint32_t(report->ir[i]));
    }
  }
}

void pgxp_swc2_capture(uint32_t address, uint32_t reg) {
  if (!pgxp_cpu_tracking) return;
  PgxpRecord* r = pgxp_shadow_record(address);
  const PgxpRecord& g = pgxp_state.sets.data[reg & 31];
  if (!r || !pgxp_live(g)) return;
  ++pgxp_stats.swc2_stores;
  *r = g;
}

int pgxp_sxy_store_adjusted(uint32_t address, uint32_t reg, uint32_t old_word, uint32_t new_word) {
  if (!pgxp_cpu_tracking || (address & 3) != 0 || reg < kSxy0 || reg > kSxyP) return 0;
  // The low 11 bits of each half must agree, so the new word may differ only by multiples of 2048
  // pixels.
  if ((old_word & 0x07FF07FF) != (new_word & 0x07FF07FF)) return 0;
  const PgxpRecord& g = pgxp_state.sets.data[reg];
  constexpr uint16_t kXyz = kXy | kPgxpValidZ;
  if (!pgxp_live(g) || g.value != old_word || g.z == 0 || (g.flags & kXyz) != kXyz) return 0;
  // Moves the precise field by the same whole pixels as the word: from 0x07F0 to 0xFFF0 is -2048,
  // so 2032.25 becomes -15.75.
  const int64_t x = int64_t(g.x) + (int64_t(int16_t(new_word)) - int16_t(old_word)) * 65536;
  const int64_t y = int64_t(g.y) + (int64_t(int16_t(new_word >> 16)) - int16_t(old_word >> 16)) * 65536;
  // A position pushed out of the 32-bit range is refused before shadow memory is touched.
  if (x != int32_t(x) || y != int32_t(y)) return 0;
  PgxpRecord* r = pgxp_shadow_record(address);
  if (!r) return 0;
  *r = g;
  r->value = new_word;
  r->x = int32_t(x);
  r->y = int32_t(y);
  return 1;
}

namespace {

int view_of(const PgxpRecord& r, uint32_t value, float out[4]) {
  constexpr uint16_t kXyView = kXy | kPgxpValidView;
  if (!pgxp_state.enabled || !pgxp_switches.projection_correction || !pgxp_live(r) || r.value != value ||
      (r.flags & kXyView) != kXyView) {
    return 0;
  }
  if (out) std::memcpy(out, r.view, sizeof r.view);
  return 1;
}

}  // namespace

int pgxp_view_of_word(uint32_t address, uint32_t value, float out[4]) {
  const PgxpRecord* r = pgxp_shadow_slot(address);
  return r ? view_of(*r, value, out) : 0;
}

int pgxp_view_of_sxy(uint32_t index, uint32_t value, float out[4]) {
  return index > 3 ? 0 : view_of(fifo()[index], value, out);
}

int pgxp_sxy_get(uint32_t index, int32_t* x16, int32_t* y16) { return pgxp_sxy_get_checked(index, 0, 0, x16, y16); }

int pgxp_sxy_get_checked(uint32_t index, uint32_t value, uint32_t check, int32_t* x16, int32_t* y16) {
  if (index > 3) return 0;
  const PgxpRecord& r = fifo()[index];
  if (!pgxp_live(r) || (r.flags & kXy) != kXy || (check && r.value != value)) return 0;
  if (x16) *x16 = r.x;
  if (y16) *y16 = r.y;
  return 1;
}

// Writes only the record at this index; setting SXY2 does not update SXYP, so a caller restoring
// the FIFO must set both. The view bit is cleared as well.
void pgxp_sxy_set(uint32_t index, uint32_t value, int32_t x16, int32_t y16, int32_t z, int live) {
  if (index > 3) return;
  PgxpRecord& r = fifo()[index];
  r.x = x16;
  r.y = y16;
  r.z = int16_t(z);
  r.value = value;
  r.flags = z != 0 ? kXy | kPgxpValidZ : kXy;
  r.generation = live ? pgxp_state.generation : 0;
}

void pgxp_sxy_peek(uint32_t index, uint32_t* value, int32_t* x16, int32_t* y16, int32_t* z, int* live) {
  if (index > 3) return;
  const PgxpRecord& r = fifo()[index];
  if (value) *value = r.value;
  if (x16) *x16 = r.x;
  if (y16) *y16 = r.y;
  if (z) *z = r.z;
  if (live) *live = pgxp_live(r) && (r.flags & kXy);
}

// All three points must be current, match their words and pass the tolerance. One failure returns
// 0 and leaves *area untouched, so precise and integer points are never mixed.
int pgxp_precise_nclip(uint32_t w0, uint32_t w1, uint32_t w2, int64_t* area) {
  if (!pgxp_cpu_tracking) return 0;
  const uint32_t words[3] = {w0, w1, w2};
  int32_t x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    const PgxpRecord& r = fifo()[k];
    if (!pgxp_live(r) || (r.flags & kXy) != kXy || r.value != words[k]) return 0;
    x[k] = r.x;
    y[k] = r.y;
    if (pgxp_tolerance_check(x[k], y[k], int16_t(words[k]), int16_t(words[k] >> 16), words[k], r.flags) != 0) return 0;
  }
  if (area) *area = pgxp_doubled_area(x, y);
  ++pgxp_stats.nclip_precise;
  return 1;
}

int64_t pgxp_doubled_area(const int32_t x[3], const int32_t y[3]) {
  const int64_t dx1 = int64_t(x[1]) - x[0], dy2 = int64_t(y[2]) - y[0];
  const int64_t dx2 = int64_t(x[0]) - x[2], dy1 = int64_t(y[1]) - y[0];
  // Each difference can need 33 bits, so a product can exceed 64. Points (0,0), (1,0) and (0,1) in
  // pixels give 65536 * 65536, which is 2^32, or a doubled area of 1.
  __extension__ typedef __int128 Wide;
  const Wide area = Wide(dy2) * dx1 + Wide(dx2) * dy1;
  if (area > INT64_MAX) return INT64_MAX;
  if (area < INT64_MIN) return INT64_MIN;
  return int64_t(area);
}
