// The CPU-mode hook of ALU instructions: the destination's record from its
// sources' records, and in CPU mode the destination's double.
#include <optional>

#include "core/pgxp/pgxp_internal.h"

using namespace VarnlodeV4;

namespace {

// Works out precise shadow state for an ALU result: a record of fixed-point x and y halves with an
// optional depth, and in CPU mode a double. pgxp_alu_rules decodes the word, then has
// precise_result derive the double and record_result derive the record, both from the source
// registers' shadow state. record_result picks a rule by instruction: copies for moves, half_test
// through logic_combination for bitwise operations, offset_rule and combine_rule for sums,
// half_move for shifts by 16. A source half counts only while its record is live and that half
// still equals the operand's, and a result no rule covers becomes untracked.
struct Operand {
  const PgxpRecord* record;  // null: no source
  uint32_t value;
};

// Whether `source` supplies half h of the result r of an operation on its
// operand; on acceptance the field for that half.
std::optional<int32_t> half_test(const Operand& source, int h, uint32_t r) {
  // A missing operand, such as the second one of an immediate operation, supplies nothing.
  if (!source.record) return std::nullopt;
  const PgxpRecord& s = *source.record;
  const uint32_t v = source.value;
  if (!pgxp_live(s) || !(s.flags & pgxp_valid_bit(h)) || pgxp_half(s.value, h) != pgxp_half(v, h)) return std::nullopt;
  const uint32_t half = pgxp_half(v, h);
  const int32_t whole = int16_t(half);
  const int32_t f = h ? s.y : s.x;
  // Distance of the 16.16 field from the half's signed integer, in 1/65536 units and in 64 bits so
  // that the subtraction cannot overflow.
  const int64_t d = int64_t(f) - int64_t(whole) * 65536;
  // Sign-extends the half's low 11 bits, so 0x7FF gives -1.
  const int32_t eleven = int32_t(half << 21) >> 21;
  bool accepted;
  if (s.flags & pgxp_inexact_bit(h)) {
    // An inexact half may lie more than -1 and less than 2 units from its integer.
    accepted = d + 0xFFFF >= 0 && d + 0xFFFF <= 0x2FFFE;
  } else if (pgxp_switches.preserve_projection && eleven >= -1023 && eleven <= 1022 &&
             ((half >> 11) & 1) == ((half >> 10) & 1) && ((half >> 12) & 1) == ((half >> 10) & 1)) {
    // Here the half may stray further, from just above -4 to just below 5 units. This needs bits
    // 10 to 12 to agree and the 11-bit value to stay off its extremes.
    accepted = d + 0x3FFFF >= 0 && d + 0x3FFFF < 0x8FFFF;
  } else {
    // Otherwise the field's floor must be the integer itself: 0x01238000 (291.5) fits the half
    // 0x0123.
    accepted = (f >> 16) == whole;
  }
  if (!accepted || (pgxp_half(r, h) & 0x7FF) != (half & 0x7FF)) return std::nullopt;
  // Moves the field by the change in the half and keeps its fraction, wrapping modulo 2^32. With
  // field 0x01238000 and half 0x0123 turned into 0x4123 by an OR, the result is 0x41238000.
  return int32_t(uint32_t(f) + (pgxp_half(r, h) - half) * 65536u);
}

// Builds a bitwise result half by half, each half taken from the first operand that half_test
// accepts. The two halves may come from different operands.
PgxpRecord logic_combination(Operand s, Operand t, uint32_t r) {
  PgxpRecord d = pgxp_untracked(r);
  auto depth = [](const Operand& o) { return o.record && pgxp_live_with_depth(*o.record); };
  // The operand with depth is tried first, so it wins a half that both could supply.
  if (!depth(s) && depth(t)) std::swap(s, t);
  const Operand* sources[2] = {&s, &t};
  const Operand* supplier[2] = {nullptr, nullptr};
  for (int h = 0; h < 2; ++h) {
    for (const Operand* q : sources) {
      if (const auto field = half_test(*q, h, r)) {
        (h ? d.y : d.x) = *field;
        d.flags |= pgxp_valid_bit(h) | (q->record->flags & pgxp_inexact_bit(h));
        supplier[h] = q;
        break;
      }
    }
    // A zero half needs no supplier. It is marked valid with its field left as pgxp_untracked set
    // it, so this relies on that field being zero.
    if (!supplier[h] && (h ? r <= 0xFFFF : pgxp_low(r) == 0)) d.flags |= pgxp_valid_bit(h);
  }
  const Operand* q = supplier[0];
  // Depth passes on only when one operand supplied both halves and the other has no depth of its
  // own to compete with it.
  if (q && q == supplier[1] && depth(*q) && !depth(q == &s ? t : s)) {
    d.z = q->record->z;
    d.flags |= kPgxpValidZ;
  }
  return d;
}

// Tests the low half alone, so a record whose high half has since changed can still supply x.
bool low_matches(const PgxpRecord& s, uint32_t v) {
  return pgxp_live(s) && (s.flags & kPgxpValidX) && pgxp_low(s.value) == pgxp_low(v);
}
bool high_matches(const PgxpRecord& s, uint32_t v) {
  return pgxp_live(s) && (s.flags & kPgxpValidY) && pgxp_high(s.value) == pgxp_high(v);
}

// Adds a non-zero immediate to a tracked value; record_result handles zero as a copy.
PgxpRecord offset_rule(const PgxpRecord& s, uint32_t a, int32_t i, uint32_t r) {
  const int32_t low = int32_t(pgxp_low(a)) + i;
  const bool low_ok = low_matches(s, a), high_ok = high_matches(s, a);
  // A carry or borrow out of the low half would change the high half, so the result is then
  // untracked: 0x0001FFF0 + 0x20 gives a low sum of 0x10010.
  if (low < 0 || low > 0xFFFF || (!low_ok && !high_ok)) return pgxp_untracked(r);
  PgxpRecord d = pgxp_untracked(r);
  // The integer half stands in for a field that no longer matches. Unsigned arithmetic lets the
  // sum wrap without undefined behaviour.
  d.x = int32_t((low_ok ? uint32_t(s.x) : a << 16) + uint32_t(i) * 65536u);
  d.y = high_ok ? s.y : int32_t(a & 0xFFFF0000);
  d.flags = kPgxpValidX | kPgxpValidY;
  if (low_ok && (s.flags & kPgxpInexactX)) d.flags |= kPgxpInexactX;
  if (high_ok && (s.flags & kPgxpInexactY)) d.flags |= kPgxpInexactY;
  constexpr uint16_t kXyz = kPgxpValidX | kPgxpValidY | kPgxpValidZ;
  // Depth needs the whole value unchanged, not just one half. Liveness is already settled, since
  // one of the halves matched above.
  if ((s.flags & kXyz) == kXyz && s.value == a && s.z != 0) {
    d.z = s.z;
    d.flags |= kPgxpValidZ;
  }
  return d;
}

// Inexact marks that still apply to v: a mark on a half that is invalid or has changed is dropped.
uint16_t inexact_bits(const PgxpRecord& s, uint32_t v) {
  if (!pgxp_live(s)) return 0;
  uint16_t bits = 0;
  if ((s.flags & kPgxpValidX) && (s.flags & kPgxpInexactX) && pgxp_low(s.value) == pgxp_low(v)) bits |= kPgxpInexactX;
  if ((s.flags & kPgxpValidY) && (s.flags & kPgxpInexactY) && pgxp_high(s.value) == pgxp_high(v)) bits |= kPgxpInexactY;
  return bits;
}

// Adds or subtracts two tracked values field by field, provided the low halves neither carry nor
// borrow. Fields 0x00058000 (5.5) and 0x00034000 (3.25) add to 0x0008C000 (8.75).
PgxpRecord combine_rule(const PgxpRecord& ra, uint32_t a, const PgxpRecord& rb, uint32_t b, bool subtract,
                        uint32_t r) {
  const int32_t low = subtract ? int32_t(pgxp_low(a)) - int32_t(pgxp_low(b)) : int32_t(pgxp_low(a)) + int32_t(pgxp_low(b));
  const bool al = low_matches(ra, a), ah = high_matches(ra, a), bl = low_matches(rb, b), bh = high_matches(rb, b);
  // One matching half among the four is enough; the others are filled in from the integers.
  if (low < 0 || low > 0xFFFF || !(al || ah || bl || bh)) return pgxp_untracked(r);
  const uint32_t xa = al ? uint32_t(ra.x) : a << 16, xb = bl ? uint32_t(rb.x) : b << 16;
  const uint32_t ya = ah ? uint32_t(ra.y) : a & 0xFFFF0000, yb = bh ? uint32_t(rb.y) : b & 0xFFFF0000;
  PgxpRecord d = pgxp_untracked(r);
  d.x = int32_t(subtract ? xa - xb : xa + xb);
  d.y = int32_t(subtract ? ya - yb : ya + yb);
  // An inexact half in either operand makes the same half of the result inexact.
  d.flags = kPgxpValidX | kPgxpValidY | inexact_bits(ra, a) | inexact_bits(rb, b);
  constexpr uint16_t kXy = kPgxpValidX | kPgxpValidY;
  auto whole = [](const PgxpRecord& s, uint32_t v) { return pgxp_live(s) && (s.flags & kXy) == kXy && s.value == v; };
  if (whole(ra, a)) {
    if (pgxp_live_with_depth(ra) && !pgxp_live_with_depth(rb)) {
      d.z = ra.z;
      d.flags |= kPgxpValidZ;
    }
  } else if (!subtract && whole(rb, b) && pgxp_live_with_depth(rb) && !pgxp_live_with_depth(ra)) {
    d.z = rb.z;
    d.flags |= kPgxpValidZ;
  }
  return d;
}

// A shift by 16 moves one half into the other with its fraction. The caller has already checked
// that s is live, so only validity and the half's value are tested here.
PgxpRecord half_move(const PgxpRecord& s, uint32_t a, bool right, uint32_t r) {
  PgxpRecord d = pgxp_untracked(r);
  if (right) {
    // The vacated high half is all zeros or all sign bits, so the result's own integer describes
    // it exactly.
    d.y = int32_t(r & 0xFFFF0000);
    d.flags = kPgxpValidY;
    if ((s.flags & kPgxpValidY) && pgxp_high(s.value) == pgxp_high(a)) {
      d.x = s.y;
      d.flags = kPgxpValidX | kPgxpValidY | ((s.flags & kPgxpInexactY) ? kPgxpInexactX : 0);
    }
  } else {
    // The vacated low half is zero, hence valid without a source.
    d.flags = kPgxpValidX;
    if ((s.flags & kPgxpValidX) && pgxp_low(s.value) == pgxp_low(a)) {
      d.y = s.x;
      d.flags = kPgxpValidX | kPgxpValidY | ((s.flags & kPgxpInexactX) ? kPgxpInexactY : 0);
    }
  }
  return d;
}

bool is_shift(uint32_t op, uint32_t funct) { return op == 0 && funct <= 0x07 && funct != 0x01 && funct != 0x05; }

// What the instruction leaves in its destination's double, when anything.
std::optional<double> precise_result(uint32_t op, uint32_t funct, uint32_t rs, uint32_t rt, uint32_t r, uint32_t a,
                                     uint32_t b) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const int64_t result = int32_t(r);
  if (op == 0x08 || op == 0x09) {
    const auto p = pgxp_register_precise(rs, a);
    // The sum must not have wrapped: 0x7FFFFFFF + 1 is 2^31 in 64 bits but -2^31 in r, so the
    // double is dropped.
    if (p && int64_t(int32_t(a)) + int32_t(b) == result) return *p + int32_t(b);
    return std::nullopt;
  }
  if (is_shift(op, funct)) {
    const uint32_t n = b & 31;
    const auto p = pgxp_register_precise(rt, a);
    if (!p) return std::nullopt;
    if (funct == 0x00 || funct == 0x04) {
      // Scaling holds only if no significant bit was shifted out and the sign survived.
      if ((int64_t(int32_t(a)) << n) == result) return std::ldexp(*p, int(n));
      return std::nullopt;
    }
    // A logical right shift reads a negative value as a large unsigned one, which scaling the
    // signed double would not match.
    if ((funct == 0x02 || funct == 0x06) && int32_t(a) < 0) return std::nullopt;
    // The double keeps what the integer loses: 5 shifted right by 1 is 2 in r but 2.5 here.
    return std::ldexp(*p, -int(n));
  }
  if (op != 0) return std::nullopt;
  switch (funct) {
    case 0x20: case 0x21: case 0x22: case 0x23: {
      const bool subtract = funct >= 0x22;
      const auto pa = pgxp_register_precise(rs, a), pb = pgxp_register_precise(rt, b);
      if (!pa && !pb) return std::nullopt;
      const int64_t exact = subtract ? int64_t(int32_t(a)) - int32_t(b) : int64_t(int32_t(a)) + int32_t(b);
      if (exact != result) return std::nullopt;
      // An operand without a double contributes its integer, so 2.5 plus a plain 3 gives 5.5.
      const double fa = pa ? *pa : rs == 0 ? 0.0 : double(int32_t(a));
      const double fb = pb ? *pb : rt == 0 ? 0.0 : double(int32_t(b));
      return subtract ? fa - fb : fa + fb;
    }
    case 0x10: case 0x12: {
      const PgxpPrecise& e = s.gpr_precise[funct == 0x10 ? kPgxpHi : kPgxpLo];
      if (pgxp_precise_valid(e, r)) return e.value;
      return std::nullopt;
    }
    case 0x11: case 0x13:
      return pgxp_register_precise(rs, r);
    case 0x25:
      if (rs == 0) return pgxp_register_precise(rt, r);
      if (rt == 0) return pgxp_register_precise(rs, r);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

PgxpRecord record_result(uint32_t op, uint32_t funct, uint32_t rs, uint32_t rt, uint32_t r, uint32_t a, uint32_t b) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const bool cpu = pgxp_switches.cpu_mode != 0;
  switch (op) {
    case 0x0F: {
      PgxpRecord d = pgxp_untracked(r);
      d.y = int32_t(r & 0xFFFF0000);
      d.flags = kPgxpValidX | kPgxpValidY;
      return d;
    }
    case 0x08: case 0x09:
      // Adding zero is a move and keeps its record in either mode; real arithmetic is tracked in
      // CPU mode only.
      if (b == 0) return pgxp_copy_validated(s.gpr[rs], r);
      return cpu ? offset_rule(s.gpr[rs], a, int32_t(b), r) : pgxp_untracked(r);
    case 0x0C: case 0x0D: case 0x0E: {
      PgxpRecord d = logic_combination({&s.gpr[rs], a}, {nullptr, 0}, r);
      // With a zero low half, the immediate becomes the result's low half exactly, as when an ORI
      // completes a LUI.
      if (op == 0x0D && pgxp_low(a) == 0 && !(d.flags & kPgxpValidX)) {
        d.x = int32_t(b << 16);
        d.flags |= kPgxpValidX;
      }
      return d;
    }
    case 0x00:
      break;
    default:
      return pgxp_untracked(r);
  }
  if (is_shift(op, funct)) {
    const PgxpRecord& source = s.gpr[rt];
    if (cpu && (b & 31) == 16 && pgxp_live(source)) return half_move(source, a, funct == 0x02 || funct == 0x03 || funct >= 0x06, r);
    return pgxp_untracked(r);
  }
  switch (funct) {
    case 0x10: case 0x12: {
      const PgxpRecord& source = s.gpr[funct == 0x10 ? kPgxpHi : kPgxpLo];
      return cpu ? pgxp_copy_validated(source, r) : pgxp_untracked(r);
    }
    case 0x11: case 0x13:
      return cpu && rs != 0 ? pgxp_copy_validated(s.gpr[rs], r) : pgxp_untracked(r);
    case 0x20: case 0x21: case 0x22: case 0x23:
      if (rt == 0) return pgxp_copy_validated(s.gpr[rs], r);
      // Only the adds qualify: subtracting from r0 negates the value, so it is no copy.
      if (rs == 0 && funct <= 0x21) return pgxp_copy_validated(s.gpr[rt], r);
      return cpu ? combine_rule(s.gpr[rs], a, s.gpr[rt], b, funct >= 0x22, r) : pgxp_untracked(r);
    case 0x25:
      if (rs == 0) return pgxp_copy_validated(s.gpr[rt], r);
      if (rt == 0) return pgxp_copy_validated(s.gpr[rs], r);
      return logic_combination({&s.gpr[rs], a}, {&s.gpr[rt], b}, r);
    case 0x24: case 0x26: case 0x27:
      return logic_combination({&s.gpr[rs], a}, {&s.gpr[rt], b}, r);
    default:
      return pgxp_untracked(r);
  }
}

}  // namespace

void VarnlodeV4::pgxp_alu_rules(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26, funct = word & 0x3F;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t d = pgxp_alu_destination(op, funct, word);
  if (d == 0) return;
  // Both parts read the sources before the destination, which may be one of
  // them, is written.
  const std::optional<double> precise =
      pgxp_switches.cpu_mode ? precise_result(op, funct, rs, rt, r, a, b) : std::nullopt;
  PgxpRegisterSets& s = pgxp_state.sets;
  pgxp_write_gpr(s, d, record_result(op, funct, rs, rt, r, a, b));
  if (!pgxp_switches.cpu_mode) return;
  if (precise) {
    s.gpr_precise[d] = pgxp_precise_of(*precise, r);
  } else {
    // Retires the old double, which described the register's previous value.
    s.gpr_precise[d].generation = 0;
  }
}
