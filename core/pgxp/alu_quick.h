// The ALU hook's quick path. Most registers carry nothing beyond their
// integers: their valid halves hold the integer halves exactly, with no
// depth, view or inexact half, and their double, if any, is the integer.
// From such sources every rule reduces to which halves of the result are
// valid, which is worked out here without building the general rules'
// intermediate records.
//
// Inline for callers that know the instruction when compiled: the ALU hook's
// copy for each operation, and the interpreter's tracked operations, which
// take it before calling the hook. False leaves the work to the full rules.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4::pgxp_quick {

constexpr uint16_t kXy = kPgxpValidX | kPgxpValidY;

// plain_source reads x..y and z..value as two little-endian 64-bit words.
static_assert(std::endian::native == std::endian::little && offsetof(PgxpRecord, y) == 4 &&
              offsetof(PgxpRecord, z) == 8 && offsetof(PgxpRecord, flags) == 10 && offsetof(PgxpRecord, value) == 12);

// What the quick path learns of a source, as bits; a mark whose double is
// known reads as these bits directly.
constexpr uint32_t kNotPlain = 0x100;               // the register carries more than its integer
constexpr uint32_t kLive = kPgxpMarkPlain;          // its record belongs to this generation
constexpr uint32_t kDouble = kPgxpMarkInteger;      // it has a double (equal to its integer)
// The low bits: kPgxpValidX/kPgxpValidY for valid halves still describing its value.

// `bits` with kDouble when register n holding v (marked `mark`) has a
// double equal to its integer, kNotPlain when its double is another.
[[gnu::always_inline]] inline uint32_t with_double_bits(uint32_t n, uint32_t v, uint32_t bits, uint8_t mark) {
  if (mark & kPgxpMarkDoubleKnown) [[likely]] return bits | (mark & kDouble);
  const PgxpPrecise& p = pgxp_state.sets.gpr_precise[n];
  if (pgxp_precise_valid(p, v)) return p.value == double(int32_t(v)) ? bits | kDouble : kNotPlain;
  // Both halves valid and unchanged: the integer is the double when it is a
  // signed or an unsigned halfword.
  if ((bits & kXy) == kXy && v + 0x8000 < 0x18000) bits |= kDouble;
  return bits;
}

// The destination's record: valid halves hold the result's integer halves.
[[gnu::always_inline]] inline void put_record(uint32_t d, uint32_t r, uint16_t flags) {
  pgxp_write_plain_gpr(pgxp_state.sets, d, r, flags);
}

[[gnu::always_inline]] inline void put_double(bool cpu, uint32_t d, uint32_t r, bool has, double value) {
  if (!cpu) return;
  PgxpPrecise& p = pgxp_state.sets.gpr_precise[d];
  if (has) {
    p = pgxp_precise_of(value, r);
  } else {
    p.generation = 0;
  }
}

// put_record and put_double for a double that, when there is one, is the
// integer itself; in CPU mode the mark keeps what was written.
[[gnu::always_inline]] inline void put_integer_result(bool cpu, uint32_t d, uint32_t r, uint16_t flags, bool has) {
  pgxp_write_plain_gpr(pgxp_state.sets, d, r, flags, cpu ? pgxp_known_mark(has, flags, r) : kPgxpMarkPlain);
  put_double(cpu, d, r, has, double(int32_t(r)));
}

// A source marked plain and still describing v: its live bit and valid
// halves; kNotPlain when it is not marked so.
[[gnu::always_inline]] inline uint32_t marked_halves(uint32_t n, uint32_t v) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const PgxpRecord& r = s.gpr[n];
  const uint8_t mark = s.plain_gpr[n];
  if (!mark || r.value != v || r.generation != pgxp_state.generation) return kNotPlain;
  return mark & (kLive | kXy);
}

// A source marked plain and still describing v: in CPU mode its bits as
// the general quick path gives them, else kLive alone (all an add needs
// then); kNotPlain when it is not marked so.
[[gnu::always_inline]] inline uint32_t marked_source(uint32_t n, uint32_t v, bool cpu) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const PgxpRecord& r = s.gpr[n];
  const uint8_t mark = s.plain_gpr[n];
  if (!mark || r.value != v || r.generation != pgxp_state.generation) return kNotPlain;
  if (!cpu) return kLive;
  if (mark & kPgxpMarkDoubleKnown) [[likely]] return mark & (kLive | kXy | kDouble);
  return with_double_bits(n, v, mark & (kLive | kXy), mark);
}

// Whether a + b (a - b when subtracting) computed in 64 bits equals r
// sign-extended: the 32-bit sum, when it does not overflow, is r.
[[gnu::always_inline]] inline bool exact_sum(bool subtract, uint32_t a, uint32_t b, uint32_t r) {
  int32_t sum;
  const bool overflow = subtract ? __builtin_sub_overflow(int32_t(a), int32_t(b), &sum)
                                 : __builtin_add_overflow(int32_t(a), int32_t(b), &sum);
  return !overflow && sum == int32_t(r);
}

// A copy of register n holding v into d as the result r (a move), n marked:
// its record, still plain, and its double. False when it is not that case.
[[gnu::always_inline]] inline bool copy_marked(uint32_t n, uint32_t v, uint32_t d, uint32_t r, bool cpu) {
  const uint32_t bits = cpu ? marked_source(n, v, true) : marked_halves(n, v);
  if ((bits & kNotPlain) || v != r) return false;
  put_record(d, r, uint16_t(bits & kXy));
  put_double(cpu, d, r, (bits & kDouble) != 0, double(int32_t(r)));
  return true;
}

constexpr bool is_add(uint32_t op, uint32_t funct) {
  return op == 0x08 || op == 0x09 || (op == 0 && funct >= 0x20 && funct <= 0x23);
}

// The adds and subtracts of two registers, or a register and a non-zero
// immediate, with both sources marked (or a subtract from r0, whose record is
// never live): the common case, worked out with none of the general quick
// path's record comparisons. False when it is not that case.
[[gnu::always_inline]] inline bool add_marked(uint32_t op, uint32_t funct, uint32_t word, uint32_t r, uint32_t a,
                                              uint32_t b, bool cpu) {
  const bool immediate = op != 0, subtract = !immediate && funct >= 0x22;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t d = immediate ? rt : (word >> 11) & 31;
  if (d == 0 || (immediate ? b == 0 : rt == 0)) return false;
  const uint32_t s = subtract && rs == 0 ? 0 : marked_source(rs, a, cpu);
  if (s & kNotPlain) return false;
  const uint32_t t = immediate ? 0 : marked_source(rt, b, cpu);
  if (t & kNotPlain) return false;
  const int32_t added = immediate ? int32_t(b) : int32_t(pgxp_low(b));
  const int32_t low = subtract ? int32_t(pgxp_low(a)) - added : int32_t(pgxp_low(a)) + added;
  put_integer_result(cpu, d, r, cpu && low >= 0 && low <= 0xFFFF && ((s | t) & kXy) ? kXy : 0,
                     ((s | t) & kDouble) && exact_sum(subtract, a, b, r));
  return true;
}

// A live record's bits (see below), in general.
inline uint32_t plain_bits(const PgxpRecord& r, uint32_t v) {
  const uint32_t f = r.flags, value = r.value;
  if (f & ~uint32_t(kXy)) return kNotPlain;
  if ((f & kPgxpValidX) && r.x != int32_t(value << 16)) return kNotPlain;
  if ((f & kPgxpValidY) && r.y != int32_t(value & 0xFFFF0000)) return kNotPlain;
  const uint32_t same = value ^ v;
  return kLive | (f & ((same & 0xFFFF) ? 0 : kPgxpValidX)) | (f & ((same >> 16) ? 0 : kPgxpValidY));
}

// Register n holding v; `with_double`: its double matters to the
// instruction, so a fractional one makes it not plain.
[[gnu::always_inline]] inline uint32_t plain_source(uint32_t n, uint32_t v, bool with_double) {
  const PgxpRegisterSets& s = pgxp_state.sets;
  const PgxpRecord& r = s.gpr[n];
  uint32_t bits = 0;
  // What the mark knows of the double holds only for the record's own value.
  uint8_t mark = 0;
  if (pgxp_gpr_plain(s, n) && r.value == v && r.generation == pgxp_state.generation) {
    // In plain form and still describing v: its mark says it all.
    mark = s.plain_gpr[n];
    bits = mark & (kLive | kXy);
  } else if (r.generation == pgxp_state.generation) {
    // Nothing valid says nothing more; a record as put_record writes it for
    // v is compared whole.
    const uint32_t f = r.flags;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    uint64_t halves, rest;
    std::memcpy(&halves, bytes + offsetof(PgxpRecord, x), sizeof halves);
    std::memcpy(&rest, bytes + offsetof(PgxpRecord, z), sizeof rest);
    const uint64_t written = uint64_t((f & kPgxpValidY) ? v & 0xFFFF0000 : 0) << 32 | ((f & kPgxpValidX) ? v << 16 : 0);
    if (f == 0) {
      bits = kLive;
    } else if (f <= kXy && halves == written && rest == (uint64_t(v) << 32 | uint64_t(f) << 16)) {
      bits = kLive | f;
    } else {
      bits = plain_bits(r, v);
      if (bits & kNotPlain) return kNotPlain;
    }
  }
  if (!with_double || n == 0) return bits;
  return with_double_bits(n, v, bits, mark);
}

// A dead source gives an untracked record, plain; a live one copied for
// its own value stays as plain as it was.
[[gnu::always_inline]] inline void put_copy(uint32_t d, uint32_t source, uint32_t r) {
  PgxpRegisterSets& s = pgxp_state.sets;
  const PgxpRecord& from = s.gpr[source];
  const bool plain = !pgxp_live(from) || (from.value == r && pgxp_gpr_plain(s, source));
  pgxp_write_gpr(s, d, pgxp_copy_validated(from, r), plain);
}

// Half h of a logic result: a source supplies it when its half is valid and
// the result keeps that half's low 11 bits; else a zero half is exact.
[[gnu::always_inline]] inline uint16_t logic_half(int h, uint32_t r, uint32_t s, uint32_t a, uint32_t t, uint32_t b) {
  const uint16_t bit = pgxp_valid_bit(h);
  const uint32_t kept = pgxp_half(r, h) & 0x7FF;
  if ((s & bit) && (pgxp_half(a, h) & 0x7FF) == kept) return bit;
  if ((t & bit) && (pgxp_half(b, h) & 0x7FF) == kept) return bit;
  if (h ? r <= 0xFFFF : pgxp_low(r) == 0) return bit;
  return 0;
}

constexpr bool is_logic(uint32_t op, uint32_t funct) {
  return (op >= 0x0C && op <= 0x0E) || (op == 0 && funct >= 0x24 && funct <= 0x27);
}

// The logic operations (AND, OR, XOR, NOR, ANDI, ORI, XORI) with their
// sources marked, as add_marked for the adds; an OR with r0 is a move.
// False when it is not that case.
[[gnu::always_inline]] inline bool logic_marked(uint32_t op, uint32_t funct, uint32_t word, uint32_t r, uint32_t a,
                                                uint32_t b, bool cpu) {
  const bool immediate = op != 0;
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t d = immediate ? rt : (word >> 11) & 31;
  if (d == 0) return false;
  if (funct == 0x25 && !immediate && (rs == 0 || rt == 0)) {
    return rs == 0 ? copy_marked(rt, b, d, r, cpu) : copy_marked(rs, a, d, r, cpu);
  }
  const uint32_t s = marked_halves(rs, a);
  if (s & kNotPlain) return false;
  const uint32_t t = immediate ? 0 : marked_halves(rt, b);
  if (t & kNotPlain) return false;
  uint16_t flags = logic_half(0, r, s, a, t, b) | logic_half(1, r, s, a, t, b);
  if (op == 0x0D && pgxp_low(a) == 0) flags |= kPgxpValidX;
  put_integer_result(cpu, d, r, flags, false);
  return true;
}

// A shift of a (rt's value) by b into d, from rt's bits t.
[[gnu::always_inline]] inline void shift_result(uint32_t funct, uint32_t d, uint32_t r, uint32_t a, uint32_t b,
                                                uint32_t t, bool cpu) {
  const uint32_t n = b & 31;
  const bool right = funct == 0x02 || funct == 0x03 || funct >= 0x06;
  uint16_t flags = 0;
  if (cpu && n == 16 && (t & kLive)) {
    flags = right ? kPgxpValidY | ((t & kPgxpValidY) ? kPgxpValidX : 0)
                  : kPgxpValidX | ((t & kPgxpValidX) ? kPgxpValidY : 0);
  }
  if (!right) {
    put_integer_result(cpu, d, r, flags, (t & kDouble) && (int64_t(int32_t(a)) << n) == int64_t(int32_t(r)));
    return;
  }
  put_record(d, r, flags);
  if (!cpu) return;
  if ((t & kDouble) && !((funct == 0x02 || funct == 0x06) && int32_t(a) < 0)) {
    // a x 2^-n, exact as ldexp gives it, without its call.
    put_double(cpu, d, r, true, double(int32_t(a)) * std::bit_cast<double>(uint64_t(1023 - n) << 52));
  } else {
    put_double(cpu, d, r, false, 0);
  }
}

[[gnu::always_inline]] inline bool shift_plain(uint32_t funct, uint32_t rt, uint32_t d, uint32_t r, uint32_t a,
                                               uint32_t b, bool cpu) {
  const uint32_t t = plain_source(rt, a, cpu);
  if (t & kNotPlain) return false;
  shift_result(funct, d, r, a, b, t, cpu);
  return true;
}

constexpr bool is_shift(uint32_t op, uint32_t funct) {
  return op == 0 && funct <= 0x07 && funct != 0x01 && funct != 0x05;
}

// The shifts with rt marked, as add_marked for the adds.
[[gnu::always_inline]] inline bool shift_marked(uint32_t funct, uint32_t word, uint32_t r, uint32_t a, uint32_t b,
                                                bool cpu) {
  const uint32_t rt = (word >> 16) & 31, d = (word >> 11) & 31;
  if (d == 0) return false;
  const uint32_t t = marked_source(rt, a, cpu);
  if (t & kNotPlain) return false;
  shift_result(funct, d, r, a, b, t, cpu);
  return true;
}

// Whether an operation has a path for marked sources.
constexpr bool has_marked_path(uint32_t op, uint32_t funct) {
  return is_add(op, funct) || is_logic(op, funct) || is_shift(op, funct);
}

// add_marked, logic_marked or shift_marked for an instruction known when
// compiled, in the current mode.
template <uint32_t kOp, uint32_t kFunct>
[[gnu::always_inline]] inline bool marked_of(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  // One copy for each mode, so that neither tests the mode again.
  if constexpr (is_add(kOp, kFunct)) {
    return pgxp_switches.cpu_mode ? add_marked(kOp, kFunct, word, r, a, b, true)
                                  : add_marked(kOp, kFunct, word, r, a, b, false);
  } else if constexpr (is_logic(kOp, kFunct)) {
    return pgxp_switches.cpu_mode ? logic_marked(kOp, kFunct, word, r, a, b, true)
                                  : logic_marked(kOp, kFunct, word, r, a, b, false);
  } else {
    static_assert(is_shift(kOp, kFunct));
    return pgxp_switches.cpu_mode ? shift_marked(kFunct, word, r, a, b, true)
                                  : shift_marked(kFunct, word, r, a, b, false);
  }
}

[[gnu::always_inline]] inline bool special_plain(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t d, uint32_t r,
                                                 uint32_t a, uint32_t b, bool cpu) {
  if (funct <= 0x07) {
    if (funct == 0x01 || funct == 0x05) return false;
    return shift_plain(funct, rt, d, r, a, b, cpu);
  }
  if (funct >= 0x20 && funct <= 0x23) {
    const uint32_t s = plain_source(rs, a, cpu), t = plain_source(rt, b, cpu);
    if ((s | t) & kNotPlain) return false;
    const bool subtract = funct >= 0x22;
    if (rt == 0) {
      put_copy(d, rs, r);
    } else if (rs == 0 && !subtract) {
      put_copy(d, rt, r);
    } else {
      const int32_t low =
          subtract ? int32_t(pgxp_low(a)) - int32_t(pgxp_low(b)) : int32_t(pgxp_low(a)) + int32_t(pgxp_low(b));
      put_record(d, r, cpu && low >= 0 && low <= 0xFFFF && ((s | t) & kXy) ? kXy : 0);
    }
    put_double(cpu, d, r, ((s | t) & kDouble) && exact_sum(subtract, a, b, r), double(int32_t(r)));
    return true;
  }
  if (funct >= 0x24 && funct <= 0x27) {
    const bool copy = funct == 0x25 && (rs == 0 || rt == 0);
    const uint32_t s = plain_source(rs, a, copy && cpu), t = plain_source(rt, b, copy && cpu);
    if ((s | t) & kNotPlain) return false;
    if (copy) {
      put_copy(d, rs == 0 ? rt : rs, r);
      put_double(cpu, d, r, ((rs == 0 ? t : s) & kDouble) != 0, double(int32_t(r)));
      return true;
    }
    put_integer_result(cpu, d, r, logic_half(0, r, s, a, t, b) | logic_half(1, r, s, a, t, b), false);
    return true;
  }
  if (funct == 0x2A || funct == 0x2B) {
    put_integer_result(cpu, d, r, 0, false);
    return true;
  }
  return false;
}

// `op` and `funct` are the word's, passed apart so that callers that know
// them when compiled get a copy for their instruction alone.
[[gnu::always_inline]] inline bool alu_plain(uint32_t op, uint32_t funct, uint32_t word, uint32_t r, uint32_t a,
                                             uint32_t b, bool cpu) {
  const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  const uint32_t d = pgxp_alu_destination(op, funct, word);
  if (d == 0) return true;
  switch (op) {
    case 0x00:
      return special_plain(funct, rs, rt, d, r, a, b, cpu);
    case 0x08: case 0x09: {
      const uint32_t s = plain_source(rs, a, cpu);
      if (s & kNotPlain) return false;
      if (b == 0) {
        put_copy(d, rs, r);
      } else {
        const int32_t low = int32_t(pgxp_low(a)) + int32_t(b);
        put_record(d, r, cpu && low >= 0 && low <= 0xFFFF && (s & kXy) ? kXy : 0);
      }
      put_double(cpu, d, r, (s & kDouble) && exact_sum(false, a, b, r), double(int32_t(r)));
      return true;
    }
    case 0x0A: case 0x0B:
      put_integer_result(cpu, d, r, 0, false);
      return true;
    case 0x0C: case 0x0D: case 0x0E: {
      const uint32_t s = plain_source(rs, a, false);
      if (s & kNotPlain) return false;
      uint16_t flags = logic_half(0, r, s, a, 0, 0) | logic_half(1, r, s, a, 0, 0);
      if (op == 0x0D && pgxp_low(a) == 0) flags |= kPgxpValidX;
      put_integer_result(cpu, d, r, flags, false);
      return true;
    }
    case 0x0F:
      put_integer_result(cpu, d, r, kXy, false);
      return true;
    default:
      return false;
  }
}

// alu_plain for an instruction known when compiled, in the current mode.
template <uint32_t kOp, uint32_t kFunct>
[[gnu::always_inline]] inline bool alu_plain_of(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  // One copy for each mode, so that neither tests the mode again.
  return pgxp_switches.cpu_mode ? alu_plain(kOp, kFunct, word, r, a, b, true)
                                : alu_plain(kOp, kFunct, word, r, a, b, false);
}

}  // namespace VarnlodeV4::pgxp_quick
