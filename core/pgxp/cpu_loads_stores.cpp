// CPU-mode hooks of loads, stores, multiply/divide and coprocessor-2 moves:
// the source's record travels into the destination, rewritten where exact
// enough, else the destination becomes untracked.
#include "core/pgxp/memory_quick.h"
#include "core/pgxp/pgxp_internal.h"

using namespace VarnlodeV4;
using VarnlodeV4::pgxp_quick::fits_signed_half;

namespace {

// Mirrors guest data moves on two parallel tracks: a PgxpRecord per word, holding 16.16 halves and
// flags, and a PgxpPrecise double per register. The track hooks decode the instruction word with
// the three field helpers, return at once when pgxp_cpu_tracking is off, and then update
// pgxp_state.sets or the record in shadow memory. The integer passed to a hook decides: precision
// moves on when it fits that integer, and otherwise the destination keeps the integer alone.
uint32_t field_rs(uint32_t word) { return (word >> 21) & 31; }
uint32_t field_rt(uint32_t word) { return (word >> 16) & 31; }
uint32_t field_rd(uint32_t word) { return (word >> 11) & 31; }

PgxpRegisterSets& sets() { return pgxp_state.sets; }

// An entry counts as valid while its generation equals pgxp_state.generation, so 0 works as the
// invalid mark only if the current generation is never 0.
void invalidate(PgxpPrecise& p) { p.generation = 0; }

// SXY2 and SXYP mirror each other.
void mirror_screen(uint32_t n) {
  // Must run after data[n] is written, since it copies the new record out of n.
  if (n == 14) sets().data[15] = sets().data[14];
  if (n == 15) sets().data[14] = sets().data[15];
}

}  // namespace

// Replaces one half of the word's record and leaves the other half's field and valid bit alone, so
// two halfword stores can build a full vertex.
void VarnlodeV4::pgxp_store_halfword(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r) {
  const int h = (address >> 1) & 1;
  const uint32_t half = v & 0xFFFF;
  if (!pgxp_live(r)) r = pgxp_untracked(half << (16 * h));
  // With a value of 0x11112222 and half 0xABCD, h = 1 gives 0xABCD2222 and h = 0 gives 0x1111ABCD.
  r.value = h ? (r.value & 0xFFFF) | half << 16 : (r.value & 0xFFFF0000) | half;
  // Clears bits 1 and 5 for the high half or bits 0 and 4 for the low one, and bits 2 and 3 in
  // both cases. The half stays invalid unless a field is found below.
  r.flags &= h ? 0xFFD1 : 0xFFE2;
  // The depth belonged to the whole old word, so it cannot outlive a change to one half.
  r.z = 0;
  const PgxpRecord& source = sets().gpr[s];
  if (s != 0) {
    const PgxpPrecise& entry = sets().gpr_precise[s];
    const int32_t o = int16_t(half);
    std::optional<int32_t> field;
    uint16_t inexact = 0;
    // The low 16 bits must match and the double must lie above o - 1 and below o + 2. For half
    // 0xFFFE, o is -2: -1.5 passes and is exact, as its floor is -2, while -2.5 passes but is
    // marked inexact. An entry of 70000.5 is refused, because its half reads as 4464.
    if (pgxp_switches.cpu_mode && entry.generation == pgxp_state.generation &&
        pgxp_low(uint32_t(entry.integer)) == half && entry.value - o > -1 && entry.value - o < 2) {
      field = pgxp_fixed_of(entry.value);
      if (std::floor(entry.value) != double(o)) inexact = pgxp_inexact_bit(h);
    }
    // Second choice, open without CPU mode too. It reads the source's X even for the high half,
    // because SH stores the register's low 16 bits.
    if (!field && pgxp_live(source) && (source.flags & kPgxpValidX) && pgxp_low(source.value) == half) {
      field = source.x;
      inexact = (source.flags & kPgxpInexactX) ? pgxp_inexact_bit(h) : 0;
    }
    if (field) {
      (h ? r.y : r.x) = *field;
      r.flags |= pgxp_valid_bit(h) | inexact;
    }
  }
  const bool source_live = s != 0 && pgxp_live(source);
  pgxp_store_ring_push(0x29, s, address, half, source_live, s ? source.flags : 0, &r);
}

void VarnlodeV4::pgxp_load_word_general(uint32_t t, uint32_t address, uint32_t value) {
  pgxp_quick::load_word(t, value, pgxp_shadow_record(address));
}

void VarnlodeV4::pgxp_load_halfword_general(uint32_t t, uint32_t address, uint32_t value) {
  pgxp_quick::load_halfword(t, address, value, pgxp_shadow_slot(address));
}

// Rewrites r from the register's double, or leaves it as the caller prepared it when the double
// does not fit. The entry's generation is not tested here, so that check belongs before the call.
void VarnlodeV4::pgxp_store_word_precise(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r, bool source_live,
                                         uint16_t source_flags) {
  const PgxpPrecise& entry = sets().gpr_precise[s];
  if (fits_signed_half(v) && entry.value - int32_t(v) > -1 && entry.value - int32_t(v) < 2) {
    if (const auto x = pgxp_fixed_of(entry.value)) {
      r = pgxp_untracked(v);
      r.x = *x;
      // Y holds only the sign extension: v = 0xFFFFFFFE gives 0xFFFF0000. ir_input and
      // translation_input test for this pattern before they trust X as a whole 32-bit value.
      r.y = int32_t(v & 0xFFFF0000);
      // A double of 5.75 stored as the integer 6 has floor 5, so X is marked inexact and later
      // checks use the wider window.
      r.flags = kPgxpValidX | kPgxpValidY | (std::floor(entry.value) != double(int32_t(v)) ? kPgxpInexactX : 0);
    }
  }
  pgxp_store_ring_push(0x2B, s, address, v, source_live, source_flags, &r);
}

void pgxp_cpu_track_load(GuestContext*, uint32_t word, uint32_t address, uint32_t value) {
  if (!pgxp_cpu_tracking) return;
  const uint32_t t = field_rt(word);
  if (t == 0) return;
  switch (word >> 26) {
    case 0x21: return pgxp_load_of<0x21>(t, address, value);
    case 0x22: return pgxp_load_of<0x22>(t, address, value);
    case 0x23: return pgxp_load_of<0x23>(t, address, value);
    case 0x25: return pgxp_load_of<0x25>(t, address, value);
    case 0x26: return pgxp_load_of<0x26>(t, address, value);
    // Byte loads, signed and unsigned, share this instance.
    default: return pgxp_load_of<0x20>(t, address, value);
  }
}

void pgxp_cpu_track_store(GuestContext*, uint32_t word, uint32_t address, uint32_t value) {
  if (!pgxp_cpu_tracking) return;
  // No early return for register 0 here, unlike the load hook: storing zero still overwrites
  // memory, so the old record must not survive.
  const uint32_t s = field_rt(word);
  switch (word >> 26) {
    case 0x28: return pgxp_store_of<0x28>(s, address, value);
    case 0x29: return pgxp_store_of<0x29>(s, address, value);
    case 0x2A: return pgxp_store_of<0x2A>(s, address, value);
    case 0x2B: return pgxp_store_of<0x2B>(s, address, value);
    case 0x2E: return pgxp_store_of<0x2E>(s, address, value);
    default: return pgxp_store_of<0x00>(s, address, value);
  }
}

void pgxp_cpu_track_muldiv(GuestContext*, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs_value,
                           uint32_t rt_value) {
  if (!pgxp_cpu_tracking) return;
  PgxpRegisterSets& s = sets();
  // Both results are made untracked first, so each early return below leaves them that way. Only
  // LO can regain a double; HI never does.
  pgxp_write_gpr(s, kPgxpHi, pgxp_untracked(hi), true);
  pgxp_write_gpr(s, kPgxpLo, pgxp_untracked(lo), true);
  invalidate(s.gpr_precise[kPgxpHi]);
  invalidate(s.gpr_precise[kPgxpLo]);
  if (!pgxp_switches.cpu_mode) return;
  const uint32_t funct = word & 0x3F;
  const bool is_unsigned = funct == 0x19 || funct == 0x1B;
  // The code below reads operands as signed, which would turn an unsigned value with the top bit
  // set negative.
  if (is_unsigned && ((rs_value | rt_value) & 0x80000000)) return;
  const auto pf = pgxp_register_precise(field_rs(word), rs_value);
  const auto pg = pgxp_register_precise(field_rt(word), rt_value);
  if (!pf && !pg) return;
  const double f = pf ? *pf : double(int32_t(rs_value));
  const double g = pg ? *pg : double(int32_t(rt_value));
  if (funct == 0x18 || funct == 0x19) {
    const int64_t product = is_unsigned ? int64_t(uint64_t(rs_value) * rt_value)
                                        : int64_t(int32_t(rs_value)) * int32_t(rt_value);
    // LO keeps the double only when the whole product fits 32 signed bits. 0x10000 * 0x8000 is
    // 2147483648 but LO reads as -2147483648, so it stays untracked.
    if (product == int64_t(int32_t(lo))) s.gpr_precise[kPgxpLo] = pgxp_precise_of(f * g, lo);
    return;
  }
  // Skips division by zero, in the integer or the double, and 0x80000000 / -1, whose quotient does
  // not fit. Otherwise 7 / 2 with a tracked operand leaves 3.5 beside the integer 3.
  if (rt_value != 0 && g != 0.0 && !(rs_value == 0x80000000 && rt_value == 0xFFFFFFFF)) {
    s.gpr_precise[kPgxpLo] = pgxp_precise_of(f / g, lo);
  }
}

void pgxp_cpu_track_cop2(GuestContext*, uint32_t word, uint32_t value, uint32_t address) {
  if (!pgxp_cpu_tracking) return;
  PgxpRegisterSets& s = sets();
  const uint32_t op = word >> 26;
  const uint32_t t = field_rt(word);
  const uint32_t n = field_rd(word);
  const bool cpu = pgxp_switches.cpu_mode != 0;
  if (op == 0x32) {  // LWC2
    PgxpRecord* r = pgxp_record_for_write(address);
    // Revalidation acts on the memory record itself, before the copy, so the register receives its
    // outcome.
    if (r && pgxp_live(*r)) {
      pgxp_revalidate(*r, value);
      s.data[t] = *r;
    } else {
      s.data[t] = pgxp_untracked(value);
    }
    invalidate(s.data_precise[t]);
    mirror_screen(t);
    return;
  }
  if (op == 0x3A) {  // SWC2
    PgxpRecord* r = pgxp_record_for_write(address);
    if (!r) return;
    PgxpRecord& g = s.data[t];
    // Taken before revalidation can alter the register's record, so the ring shows the state the
    // store began with.
    const uint16_t source_flags = g.flags;
    const bool source_live = pgxp_live(g);
    if (source_live) {
      pgxp_revalidate(g, value);
      *r = g;
    } else {
      *r = pgxp_untracked(value);
    }
    pgxp_store_ring_push(0x3A, t, address, value, source_live, source_flags, r);
    return;
  }
  switch (field_rs(word)) {
    case 0x00:  // MFC2
      if (t == 0) return;
      pgxp_write_gpr(s, t, pgxp_copy_validated(s.data[n], value));
      s.gpr_precise[t] = cpu && pgxp_precise_valid(s.data_precise[n], value) ? s.data_precise[n] : PgxpPrecise{};
      return;
    case 0x02:  // CFC2
      if (t == 0) return;
      if (cpu) {
        pgxp_write_gpr(s, t, pgxp_copy_validated(s.control[n], value));
        s.gpr_precise[t] = pgxp_precise_valid(s.control_precise[n], value) ? s.control_precise[n] : PgxpPrecise{};
      } else {
        // Outside CPU mode CTC2 stores plain integers, so a control register has no precision to
        // pass on.
        pgxp_write_gpr(s, t, pgxp_untracked(value), true);
        invalidate(s.gpr_precise[t]);
      }
      return;
    case 0x04:  // MTC2
      s.data[n] = t != 0 ? pgxp_copy_validated(s.gpr[t], value) : pgxp_untracked(value);
      invalidate(s.data_precise[n]);
      // Only IR0 to IR3 take a double from a move. They are 16-bit signed registers, so a value
      // outside that range would no longer match what the GTE uses.
      if (t != 0 && n >= 8 && n <= 11 && cpu && fits_signed_half(value) && pgxp_precise_valid(s.gpr_precise[t], value)) {
        s.data_precise[n] = pgxp_precise_of(s.gpr_precise[t].value, value);
      }
      mirror_screen(n);
      return;
    case 0x06:  // CTC2
      if (cpu && t != 0) {
        s.control[n] = pgxp_copy_validated(s.gpr[t], value);
        if (pgxp_precise_valid(s.gpr_precise[t], value)) {
          s.control_precise[n] = s.gpr_precise[t];
          // Returns before the invalidation below, which would wipe the entry just copied. Every
          // other path of CTC2 reaches it.
          return;
        }
      } else {
        s.control[n] = pgxp_untracked(value);
      }
      invalidate(s.control_precise[n]);
      return;
    default:
      return;
  }
}
