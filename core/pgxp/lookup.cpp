// The GPU's vertex lookups: the word's record first, then the GTE's
// screen-position table, each accepted only within the tolerance.
#include <cmath>

#include "core/gte/gte.h"
#include "core/pgxp/pgxp_internal.h"

using namespace VarnlodeV4;

namespace {

// Whether the precise field lies on the integer the GPU uses.
bool integer_part_agrees(int32_t precise, int32_t whole, uint32_t half, bool inexact) {
  const int64_t d = int64_t(precise) - int64_t(whole) * 65536;
  // An inexact field may lie less than 1 pixel below the integer and less than 2 above, the same
  // window the stores use when they set the flag.
  if (inexact) return d + 0xFFFF >= 0 && d + 0xFFFF < 0x2FFFF;
  const bool negative = whole < 0;
  const bool bits_match = ((half >> 11) & 1) == uint32_t(negative) && ((half >> 12) & 1) == uint32_t(negative);
  if (pgxp_switches.preserve_projection && whole >= -1023 && whole <= 1022 && bits_match) {
    // The same window as window_accepts: less than 4 pixels below and less than 5 above.
    return d + 0x3FFFF >= 0 && d + 0x3FFFF < 0x8FFFF;
  }
  return (precise >> 16) == whole;
}

// Distance in pixels from the integer. For an inexact field the span from 0 to 1 costs nothing:
// 1.25 gives 0.25, and -0.5 gives 0.5.
float fraction_distance(int32_t precise, int32_t whole, bool inexact) {
  float e = float(double(int64_t(precise) - int64_t(whole) * 65536) / 65536.0);
  if (!inexact) return std::fabs(e);
  if (e < 0) return -e;
  return e > 1 ? e - 1 : 0.0f;
}

// The candidate moved by the 11-bit wrap the GPU applied to this half.
int32_t unwrapped(int32_t candidate, int32_t whole, uint32_t half) {
  const int32_t eleven = int32_t(half << 21) >> 21;
  const int32_t sixteen = int16_t(half);
  const uint32_t top = (half >> 11) & 0x1F;
  const bool top_follows_sign = top == ((half & 0x8000) ? 0x1Fu : 0u);
  // Acts only when the GPU used the 11-bit reading and bits 11 to 15 are more than a repeated
  // sign. Half 0x0FF0 is 4080 but wraps to -16, so a candidate of 4080.25 moves by -4096 to
  // -15.75.
  if (whole == eleven && whole != sixteen && !top_follows_sign) {
    return int32_t(uint32_t(candidate) + uint32_t(whole - sixteen) * 65536u);
  }
  return candidate;
}

enum class Source { kMemory, kFallback };

// Returns 2 for a position from the word's record, 1 for one from the screen-position table and 0
// for the plain integers, which are then written out as 16.16. With counted false it leaves the
// statistics alone and peeks at the table.
int resolve(bool counted, uint32_t address, uint32_t packed, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
            int32_t* z) {
  PgxpStats& st = pgxp_stats;
  auto count = [counted](uint64_t& counter) {
    if (counted) ++counter;
  };
  int32_t depth = 0;
  // Captures depth by reference, so each exit decides through that variable what Z the caller
  // receives.
  auto native = [&] {
    if (x16) *x16 = int32_t(uint32_t(x) * 65536u);
    if (y16) *y16 = int32_t(uint32_t(y) * 65536u);
    if (z) *z = depth;
    return 0;
  };
  count(st.lookups);
  int32_t cx = 0, cy = 0;
  uint32_t flags = 0;
  Source source = Source::kFallback;
  bool have = false;
  if (address != 0xFFFFFFFF && pgxp_state.enabled) {
    const PgxpRecord* r = pgxp_shadow_slot(address);
    // A live record with neither field valid is treated as absent and goes to the table without
    // counting as a mismatch.
    if (r && pgxp_live(*r) && (r->flags & (kPgxpValidX | kPgxpValidY))) {
      if ((r->flags & (kPgxpValidX | kPgxpValidY)) == (kPgxpValidX | kPgxpValidY) && r->value == packed) {
        cx = r->x;
        cy = r->y;
        flags = r->flags;
        depth = (r->flags & kPgxpValidZ) ? r->z : 0;
        source = Source::kMemory;
        have = true;
      } else {
        // Covers a changed word as well as a record with just one valid field.
        count(st.value_mismatch);
        if (!pgxp_switches.position_fallback) {
          count(st.native);
          return native();
        }
      }
    }
  }
  if (!have) {
    if (!pgxp_switches.position_fallback) {
      count(st.native);
      return native();
    }
    const int found = counted ? gte_screen_position_lookup(packed, &cx, &cy) : gte_screen_position_peek(packed, &cx, &cy);
    if (!found) {
      count(st.native);
      return native();
    }
  }
  cx = unwrapped(cx, x, packed & 0xFFFF);
  cy = unwrapped(cy, y, packed >> 16);
  switch (pgxp_tolerance_check(cx, cy, x, y, packed, flags)) {
    case 0:
      count(source == Source::kMemory ? st.dataflow_hit : st.fallback_hit);
      if (depth != 0) count(st.w_valid);
      if (x16) *x16 = cx;
      if (y16) *y16 = cy;
      if (z) *z = depth;
      return source == Source::kMemory ? 2 : 1;
    case 1:
      count(st.trunc_reject);
      count(st.native);
      // The position belongs to another integer, so its depth is dropped too. A tolerance failure
      // below keeps the depth, since only the fraction was too far off.
      depth = 0;
      return native();
    default:
      count(st.tolerance_reject);
      count(st.native);
      if (depth != 0) count(st.depth_only);
      return native();
  }
}

}  // namespace

// Returns 0 for accepted, 1 when a whole part disagrees and 2 when only the distance is too large.
// Both whole parts are tested first, so 1 takes precedence.
int pgxp_tolerance_check(int32_t x16, int32_t y16, int32_t x, int32_t y, uint32_t packed, uint32_t flags) {
  const bool inexact_x = flags & kPgxpInexactX, inexact_y = flags & kPgxpInexactY;
  if (!integer_part_agrees(x16, x, packed & 0xFFFF, inexact_x)) return 1;
  if (!integer_part_agrees(y16, y, packed >> 16, inexact_y)) return 1;
  const float t = pgxp_switches.tolerance;
  // A negative or NaN tolerance switches the distance test off.
  if (!(t >= 0)) return 0;
  if (fraction_distance(x16, x, inexact_x) > t) return 2;
  if (fraction_distance(y16, y, inexact_y) > t) return 2;
  return 0;
}

int pgxp_vertex_lookup(uint32_t address, uint32_t packed, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
                       int32_t* z) {
  return resolve(true, address, packed, x, y, x16, y16, z);
}

int pgxp_vertex_probe(uint32_t address, uint32_t packed, int32_t x, int32_t y, int32_t* x16, int32_t* y16,
                      int32_t* z) {
  return resolve(false, address, packed, x, y, x16, y16, z);
}

// Reads only the word's record, without the table or a tolerance test, and logs each failure in
// the miss ring. A hit needs a nonzero depth; without one the function returns 0 although X and Y
// have already been written.
int pgxp_word_lookup(uint32_t address, uint32_t packed, int32_t* x16, int32_t* y16, int32_t* z) {
  if (!pgxp_state.enabled) return 0;
  PgxpStats& st = pgxp_stats;
  ++st.word_lookups;
  const PgxpRecord* r = pgxp_shadow_slot(address);
  PgxpMissEntry miss{};
  miss.address = address;
  miss.packet_word = packed;
  if (!r || !pgxp_live(*r)) {
    ++st.word_untracked;
    miss.reason = 1;
    if (r) {
      miss.shadow_value = r->value;
      miss.flags = uint8_t(r->flags);
    }
  } else if (r->value != packed) {
    ++st.word_mismatch;
    // The leading 0 is a placeholder for the sequence, which pgxp_miss_ring_push fills in.
    miss = {0, address, packed, r->value, uint8_t(r->flags), 1, 2};
  } else if ((r->flags & (kPgxpValidX | kPgxpValidY)) != (kPgxpValidX | kPgxpValidY)) {
    ++st.word_partial;
    miss = {0, address, packed, packed, uint8_t(r->flags), 1, 3};
  } else {
    if (x16) *x16 = r->x;
    if (y16) *y16 = r->y;
    const int32_t depth = (r->flags & kPgxpValidZ) ? r->z : 0;
    if (z) *z = depth;
    if (depth != 0) {
      ++st.word_hit;
      return 1;
    }
    ++st.word_no_z;
    miss = {0, address, packed, r->value, uint8_t(r->flags), 1, 4};
  }
  pgxp_miss_ring_push(&miss);
  return 0;
}
