// The load and store hooks' rules for an instruction known when compiled,
// inline: the hooks themselves use them, and the interpreter's tracked loads
// and stores call them directly. Memory outside RAM and an open checkpoint
// take the shadow's general lookup.
#pragma once

#include <cstdint>

#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4 {

// A store of a halfword (`half` in the low 16 bits of v) from register s.
void pgxp_store_halfword(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r);
// A word load into register t of `value` from memory outside RAM, or with a
// checkpoint open; a halfword load from outside RAM.
void pgxp_load_word_general(uint32_t t, uint32_t address, uint32_t value);
void pgxp_load_halfword_general(uint32_t t, uint32_t address, uint32_t value);
// The end of a word store from register s whose double is valid for v: the
// record from the double where it fits, then the store ring's entry.
void pgxp_store_word_precise(uint32_t s, uint32_t address, uint32_t v, PgxpRecord& r, bool source_live,
                             uint16_t source_flags);

namespace pgxp_quick {

inline bool fits_signed_half(uint32_t v) { return int32_t(v) == int32_t(int16_t(v)); }

// A word load into register t of `value` from the word's record r, if any.
[[gnu::always_inline]] inline void load_word(uint32_t t, uint32_t value, PgxpRecord* r) {
  PgxpRegisterSets& s = pgxp_state.sets;
  if (r && pgxp_live(*r)) {
    pgxp_revalidate(*r, value);
    pgxp_write_gpr_marked(s, t, *r, pgxp_plain_form(*r) ? pgxp_known_mark(false, r->flags, value) : 0);
  } else {
    pgxp_write_plain_gpr(s, t, value, 0, pgxp_known_mark(false, 0, value));
  }
}

// A halfword load into register t of v from the word's record r, if any.
[[gnu::always_inline]] inline void load_halfword(uint32_t t, uint32_t address, uint32_t v, const PgxpRecord* r) {
  const int h = (address >> 1) & 1;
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
  // The double's part apart, as a tail call: its floors may be calls.
  if (pgxp_switches.cpu_mode && s != 0 && pgxp_precise_valid(sets.gpr_precise[s], v)) {
    return pgxp_store_word_precise(s, address, v, r, source_live, source_flags);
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
    // A RAM word's record inline, anything else apart as a tail call.
    PgxpRecord* r = pgxp_ram_record_or_null(address);
    if (!r || pgxp_state.checkpoint_depth != 0) [[unlikely]] return pgxp_load_word_general(t, address, value);
    pgxp_quick::load_word(t, value, r);
  } else if constexpr (kOp == 0x21 || kOp == 0x25) {
    const PgxpRecord* r = pgxp_ram_record_or_null(address);
    if (!r) [[unlikely]] return pgxp_load_halfword_general(t, address, value);
    pgxp_quick::load_halfword(t, address, value, r);
  } else {
    pgxp_write_plain_gpr(s, t, value, 0, pgxp_known_mark(false, 0, value));
  }
}

// The store hook's rules for opcode kOp from register s of `value`, into the
// word's record r.
template <uint32_t kOp>
[[gnu::always_inline]] inline void pgxp_store_into(uint32_t s, uint32_t address, uint32_t value, PgxpRecord* r) {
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

// Memory outside RAM, or an open checkpoint.
template <uint32_t kOp>
[[gnu::noinline]] void pgxp_store_general(uint32_t s, uint32_t address, uint32_t value) {
  if (PgxpRecord* r = pgxp_shadow_record(address)) pgxp_store_into<kOp>(s, address, value, r);
}

// The store hook for opcode kOp from register s of `value`: a RAM word's
// record inline, anything else apart as a tail call, so that the common case
// keeps no registers across a call.
template <uint32_t kOp>
[[gnu::always_inline]] inline void pgxp_store_of(uint32_t s, uint32_t address, uint32_t value) {
  PgxpRecord* r = pgxp_ram_record_or_null(address);
  if (!r || pgxp_state.checkpoint_depth != 0) [[unlikely]] return pgxp_store_general<kOp>(s, address, value);
  pgxp_store_into<kOp>(s, address, value, r);
}

}  // namespace VarnlodeV4
