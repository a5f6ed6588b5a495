// Pieces of the precision tracker shared between its own files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/mem/memory_map.h"
#include "core/pgxp/pgxp.h"

namespace VarnlodeV4 {

// A double a register value stands for, valid while its generation is
// current and its integer is the register's value.
struct PgxpPrecise {
  double value;
  int32_t integer;
  uint32_t generation;
};

constexpr uint32_t kPgxpHi = 32;
constexpr uint32_t kPgxpLo = 33;
constexpr uint32_t kPgxpShadowRecords = 0x440000;
constexpr uint32_t kPgxpScratchRecords = 256;

// The register record sets and their CPU-mode values: what a checkpoint
// copies whole.
struct PgxpRegisterSets {
  PgxpRecord gpr[34];
  PgxpRecord data[32];
  PgxpRecord control[32];
  PgxpPrecise gpr_precise[34];
  PgxpPrecise data_precise[32];
  PgxpPrecise control_precise[32];
  // Per general register, non-zero while its record is in plain form: flags
  // within valid X and Y, a valid half holding its value's half as 16.16,
  // everything else zero. The ALU hook's quick path then need not compare
  // the record's fields. The mark's bits are below; its low two bits are the
  // record's flags.
  uint8_t plain_gpr[34];
};

constexpr uint8_t kPgxpMarkPlain = 0x10;
// The writer of the record also wrote the register's double: none, or the
// integer itself (kPgxpMarkInteger: the register's unrounded value exists
// and is its integer), so that the quick path need not read the double.
// Only writers that know the double set it; any other write of the record
// clears it, and every other writer of the double writes the record first.
constexpr uint8_t kPgxpMarkDoubleKnown = 8;
constexpr uint8_t kPgxpMarkInteger = 4;

// The mark of a plain record with `flags` for v whose double the writer
// left invalid, or equal to v when `has_double`: the unrounded value then
// exists when the double does, or when both halves are valid and v is a
// signed or unsigned halfword.
constexpr uint8_t pgxp_known_mark(bool has_double, uint16_t flags, uint32_t v) {
  const bool both = (flags & (kPgxpValidX | kPgxpValidY)) == (kPgxpValidX | kPgxpValidY);
  return uint8_t(kPgxpMarkPlain | kPgxpMarkDoubleKnown | flags |
                 ((has_double || (both && v + 0x8000 < 0x18000)) ? kPgxpMarkInteger : 0));
}

// Every general register record is written here, so that its plain mark
// stays exact; `plain` only for a record in plain form.
inline void pgxp_write_gpr(PgxpRegisterSets& s, uint32_t n, const PgxpRecord& r, bool plain = false) {
  s.gpr[n] = r;
  s.plain_gpr[n] = plain ? uint8_t(kPgxpMarkPlain | r.flags) : 0;
}
// The same with a mark from pgxp_known_mark, or 0 for a record not plain.
inline void pgxp_write_gpr_marked(PgxpRegisterSets& s, uint32_t n, const PgxpRecord& r, uint8_t mark) {
  s.gpr[n] = r;
  s.plain_gpr[n] = mark;
}
// Or changed in place through here.
inline PgxpRecord& pgxp_change_gpr(PgxpRegisterSets& s, uint32_t n) {
  s.plain_gpr[n] = 0;
  return s.gpr[n];
}
inline bool pgxp_gpr_plain(const PgxpRegisterSets& s, uint32_t n) { return s.plain_gpr[n] != 0; }

struct PgxpShadowState {
  PgxpRecord* table;  // kPgxpShadowRecords, from the first enable
  PgxpRecord scratch[kPgxpScratchRecords];
  PgxpRegisterSets sets;
  uint32_t generation = 1;
  int32_t hold_depth;
  uint32_t deferred;
  uint32_t enabled;
  uint32_t checkpoint_depth;  // while open, records written are logged first
};
extern PgxpShadowState pgxp_state;

// A record in plain form for value v written field by field, which the
// compiler keeps in registers where a whole record would go through memory;
// `mark` as pgxp_known_mark gives it, when the writer knows the double.
[[gnu::always_inline]] inline void pgxp_write_plain_gpr(PgxpRegisterSets& s, uint32_t n, uint32_t v, uint16_t flags,
                                                       uint8_t mark = kPgxpMarkPlain) {
  PgxpRecord& r = s.gpr[n];
  r.x = (flags & kPgxpValidX) ? int32_t(v << 16) : 0;
  r.y = (flags & kPgxpValidY) ? int32_t(v & 0xFFFF0000) : 0;
  r.z = 0;
  r.flags = flags;
  r.value = v;
  r.generation = pgxp_state.generation;
  std::memset(r.view, 0, sizeof r.view);
  s.plain_gpr[n] = uint8_t(mark | flags);
}

struct PgxpSwitches {
  uint32_t cpu_mode;
  uint32_t projection_correction;
  float tolerance = 0.5f;
  uint32_t position_fallback = 1;
  uint32_t preserve_projection;
  uint32_t culling;
};
extern PgxpSwitches pgxp_switches;
extern PgxpStats pgxp_stats;

// A new generation: deferred while held; a wrap clears everything.
void pgxp_new_generation();
// Allocates the store ring on the first enable.
void pgxp_store_ring_allocate();

// The store ring, pushed by every tracked store: its entries from the first
// enable, and where each entry's program counter and frame come from.
struct PgxpStoreRing {
  PgxpStoreRingEntry* entries;
  uint64_t count;
  const uint32_t* store_pc;
  const uint64_t* frame_counter;
};
extern PgxpStoreRing pgxp_store_ring;

inline void pgxp_store_ring_push(uint8_t opcode, uint32_t reg, uint32_t address, uint32_t value, bool source_live,
                                 uint16_t source_flags, const PgxpRecord* destination) {
  PgxpStoreRing& ring = pgxp_store_ring;
  if (!ring.entries) return;
  const bool live = destination->generation == pgxp_state.generation;
  ring.entries[ring.count & (kPgxpStoreRingSize - 1)] = {ring.count,
                                                          ring.frame_counter ? uint32_t(*ring.frame_counter) : 0,
                                                          ring.store_pc ? *ring.store_pc : 0,
                                                          address,
                                                          value,
                                                          opcode,
                                                          uint8_t(reg),
                                                          uint8_t(source_live),
                                                          0,
                                                          source_flags,
                                                          uint16_t(live ? destination->flags : 0),
                                                          destination->x,
                                                          destination->y};
  ++ring.count;
}
bool pgxp_checkpoint_is_open();
// Takes the next sequence number.
void pgxp_miss_ring_push(PgxpMissEntry* entry);

// The register an ALU instruction's hook writes (HI and LO for MTHI/MTLO);
// `op` and `funct` are the word's.
inline uint32_t pgxp_alu_destination(uint32_t op, uint32_t funct, uint32_t word) {
  if (op != 0) return (word >> 16) & 31;
  if (funct == 0x11) return kPgxpHi;
  if (funct == 0x13) return kPgxpLo;
  return (word >> 11) & 31;
}
// The ALU hook's rules in full, for any sources.
void pgxp_alu_rules(uint32_t word, uint32_t r, uint32_t a, uint32_t b);
// The same result when the sources hold nothing beyond their integers (the
// common case), without the general rules' work; false when they do.
bool pgxp_alu_plain(uint32_t word, uint32_t r, uint32_t a, uint32_t b);

// A RAM word's record, the CPU hooks' common case, inline; null elsewhere
// (pgxp_shadow_slot answers there).
inline PgxpRecord* pgxp_ram_record_or_null(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  if (p >= 0x800000 || !pgxp_state.table) return nullptr;
  return &pgxp_state.table[(p & psx_memory_map.ram_mask) >> 2];
}
// pgxp_shadow_record with RAM answered inline.
inline PgxpRecord* pgxp_record_for_write(uint32_t address) {
  PgxpRecord* r = pgxp_ram_record_or_null(address);
  if (r && pgxp_state.checkpoint_depth == 0) [[likely]] return r;
  return pgxp_shadow_record(address);
}

inline bool pgxp_live(const PgxpRecord& r) { return r.generation == pgxp_state.generation; }
inline bool pgxp_live_with_depth(const PgxpRecord& r) {
  return pgxp_live(r) && (r.flags & kPgxpValidZ) && r.z != 0;
}
inline uint32_t pgxp_low(uint32_t v) { return v & 0xFFFF; }
inline uint32_t pgxp_high(uint32_t v) { return v >> 16; }
inline uint32_t pgxp_half(uint32_t v, int h) { return h ? v >> 16 : v & 0xFFFF; }
inline uint16_t pgxp_valid_bit(int h) { return h ? kPgxpValidY : kPgxpValidX; }
inline uint16_t pgxp_inexact_bit(int h) { return h ? kPgxpInexactY : kPgxpInexactX; }

inline PgxpRecord pgxp_untracked(uint32_t value) {
  PgxpRecord r{};
  r.value = value;
  r.generation = pgxp_state.generation;
  return r;
}

// The record now describes `v`: halves that changed lose their precision.
inline void pgxp_revalidate(PgxpRecord& r, uint32_t v) {
  if (!pgxp_live(r) || v == r.value) return;
  r.flags &= ~kPgxpValidView;
  if (pgxp_low(v) != pgxp_low(r.value) && (r.flags & kPgxpValidX)) r.flags &= ~(kPgxpValidX | kPgxpValidZ | kPgxpInexactX);
  if (pgxp_high(v) != pgxp_high(r.value) && (r.flags & kPgxpValidY)) r.flags &= ~(kPgxpValidY | kPgxpValidZ | kPgxpInexactY);
  r.value = v;
}

// The form pgxp_write_gpr's plain records take, for their own value.
inline bool pgxp_plain_form(const PgxpRecord& r) {
  const uint32_t f = r.flags;
  uint64_t view[2];
  std::memcpy(view, r.view, sizeof view);
  return f <= (kPgxpValidX | kPgxpValidY) && r.z == 0 && r.x == ((f & kPgxpValidX) ? int32_t(r.value << 16) : 0) &&
         r.y == ((f & kPgxpValidY) ? int32_t(r.value & 0xFFFF0000) : 0) && (view[0] | view[1]) == 0;
}

inline PgxpRecord pgxp_copy_validated(const PgxpRecord& source, uint32_t v) {
  if (!pgxp_live(source)) return pgxp_untracked(v);
  PgxpRecord d = source;
  pgxp_revalidate(d, v);
  return d;
}

inline bool pgxp_precise_valid(const PgxpPrecise& p, uint32_t v) {
  return p.generation == pgxp_state.generation && p.integer == int32_t(v);
}
inline PgxpPrecise pgxp_precise_of(double value, uint32_t v) { return {value, int32_t(v), pgxp_state.generation}; }

// The unrounded value of general register n holding v, when one is known.
inline std::optional<double> pgxp_register_precise(uint32_t n, uint32_t v) {
  if (n == 0) return std::nullopt;
  const PgxpRegisterSets& s = pgxp_state.sets;
  if (pgxp_precise_valid(s.gpr_precise[n], v)) return s.gpr_precise[n].value;
  const PgxpRecord& r = s.gpr[n];
  if ((r.flags & (kPgxpValidX | kPgxpValidY)) != (kPgxpValidX | kPgxpValidY) || r.value != v || !pgxp_live(r)) {
    return std::nullopt;
  }
  const bool fits = int32_t(v) == int32_t(int16_t(v)) || v < 0x10000;
  if (!fits || uint32_t(r.y) != (v & 0xFFFF0000)) return std::nullopt;
  return r.x / 65536.0 + ((v < 0x10000 && (v & 0x8000)) ? 65536.0 : 0.0);
}

// floor(m x 65536) as a 16.16 field, when it fits in 32 bits.
inline std::optional<int32_t> pgxp_fixed_of(double m) {
  const double f = std::floor(m * 65536.0);
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) return std::nullopt;
  return int32_t(f);
}

}  // namespace VarnlodeV4
