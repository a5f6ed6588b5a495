// The load and store hooks' rules for an instruction known when compiled,
// inline: the hooks themselves use them, and the interpreter's tracked loads
// and stores call them directly. Memory outside RAM and an open checkpoint
// take the shadow's general lookup.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4 {

// A store of a halfword (`half` in the low 16 bits of v) from register s.
void pgxp_store_halfword(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r);

namespace pgxp_quick {

inline bool fits_signed_half(uint32_t v) { return int32_t(v) == int32_t(int16_t(v)); }

[[gnu::always_inline]] inline void load_halfword(uint32_t t, uint32_t address, uint32_t v) {
  const int h = (address >> 1) & 1;
  const PgxpRecord* r = pgxp_record_for_read(address);
  if (r && pgxp_live(*r) && (r->flags & pgxp_valid_bit(h)) && pgxp_half(r->value, h) == pgxp_low(v)) {
    PgxpRecord d{};
    d.x = h ? r->y : r->x;
    d.y = int32_t(v & 0xFFFF0000);
    d.flags = kPgxpValidX | kPgxpValidY | ((r->flags & pgxp_inexact_bit(h)) ? kPgxpInexactX : 0);
    d.value = v;
    d.generation = pgxp_state.generation;
    const bool plain = d.flags == (kPgxpValidX | kPgxpValidY) && d.x == int32_t(v << 16);
    pgxp_write_gpr_marked(pgxp_state.sets, t, d, plain ? pgxp_known_mark(false, d.flags, v) : 0);
  } else {
    pgxp_write_plain_gpr(pgxp_state.sets, t, v, kPgxpValidY, pgxp_known_mark(false, kPgxpValidY, v));
  }
}

[[gnu::always_inline]] inline void store_word(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r) {
  PgxpRegisterSets& sets = pgxp_state.sets;
  const PgxpRecord& source = sets.gpr[s];
  const uint16_t source_flags = s ? source.flags : 0;
  const bool source_live = s != 0 && pgxp_live(source);
  if (source_live) {
    // The register's record now describes the stored value too.
    if (source.value != v) pgxp_revalidate(pgxp_change_gpr(sets, s), v);
    r = source;
  } else {
    r = pgxp_untracked(v);
  }
  const PgxpPrecise& entry = sets.gpr_precise[s];
  if (pgxp_switches.cpu_mode && s != 0 && pgxp_precise_valid(entry, v) && fits_signed_half(v) &&
      entry.value - int32_t(v) > -1 && entry.value - int32_t(v) < 2) {
    if (const auto x = pgxp_fixed_of(entry.value)) {
      r = pgxp_untracked(v);
      r.x = *x;
      r.y = int32_t(v & 0xFFFF0000);
      r.flags = kPgxpValidX | kPgxpValidY | (std::floor(entry.value) != double(int32_t(v)) ? kPgxpInexactX : 0);
    }
  }
  pgxp_store_ring_push(0x2B, s, address, v, source_live, source_flags, &r);
}

}  // namespace pgxp_quick

// The load hook for opcode kOp into register t (not r0) of `value`. The
// register's double is dropped first, so the records written know it.
template <uint32_t kOp>
[[gnu::always_inline]] inline void pgxp_load_of(uint32_t t, uint32_t address, uint32_t value) {
  PgxpRegisterSets& s = pgxp_state.sets;
  s.gpr_precise[t].generation = 0;
  const uint32_t k = address & 3;
  if (kOp == 0x23 || (kOp == 0x22 && k == 3) || (kOp == 0x26 && k == 0)) {
    PgxpRecord* r = pgxp_record_for_write(address);
    if (r && pgxp_live(*r)) {
      pgxp_revalidate(*r, value);
      pgxp_write_gpr_marked(s, t, *r, pgxp_plain_form(*r) ? pgxp_known_mark(false, r->flags, value) : 0);
    } else {
      pgxp_write_plain_gpr(s, t, value, 0, pgxp_known_mark(false, 0, value));
    }
  } else if constexpr (kOp == 0x21 || kOp == 0x25) {
    pgxp_quick::load_halfword(t, address, value);
  } else {
    pgxp_write_plain_gpr(s, t, value, 0, pgxp_known_mark(false, 0, value));
  }
}

// The store hook for opcode kOp from register s of `value`.
template <uint32_t kOp>
[[gnu::always_inline]] inline void pgxp_store_of(uint32_t s, uint32_t address, uint32_t value) {
  PgxpRecord* r = pgxp_record_for_write(address);
  if (!r) return;
  const uint32_t k = address & 3;
  if (kOp == 0x2B || (kOp == 0x2A && k == 3) || (kOp == 0x2E && k == 0)) {
    pgxp_quick::store_word(s, address, value, *r);
  } else if constexpr (kOp == 0x28) {
    if (!pgxp_live(*r)) return;
    const uint32_t shift = 8 * k;
    r->value = (r->value & ~(0xFFu << shift)) | (value & 0xFF) << shift;
    r->flags &= (k & 2) ? 0xFFD1 : 0xFFE2;
    r->z = 0;
  } else if constexpr (kOp == 0x29) {
    pgxp_store_halfword(s, address, value, *r);
  } else {
    r->generation = 0;
  }
}

}  // namespace VarnlodeV4
