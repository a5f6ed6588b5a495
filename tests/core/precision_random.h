// Random registers, memory words and precision records for the tests that
// compare tracked steps with the hooks' rules over random runs.
#pragma once

#include <cstdint>
#include <random>

#include "core/pgxp/pgxp_internal.h"

class PrecisionRandom {
 protected:
  explicit PrecisionRandom(uint32_t seed) : random(seed) {}

  std::mt19937 random;
  uint32_t below(uint32_t n) { return uint32_t(random() % n); }
  uint32_t value() {
    switch (below(3)) {
      case 0: return below(64);
      case 1: return uint32_t(int32_t(below(0x20000)) - 0x10000);
      default: return uint32_t(random());
    }
  }
  // A record for `v`: plain, with a fraction or depth, for another value,
  // or dead.
  PgxpRecord record(uint32_t v) {
    using namespace VarnlodeV4;
    PgxpRecord r{};
    r.value = below(5) == 0 ? v ^ 0x10000u : v;
    r.generation = below(6) == 0 ? 0 : pgxp_state.generation;
    r.flags = uint16_t(below(4));
    r.x = int32_t(r.value << 16) + (below(4) == 0 ? int32_t(below(0x10000)) : 0);
    r.y = int32_t(r.value & 0xFFFF0000);
    if (below(6) == 0) r.flags |= kPgxpValidZ, r.z = int16_t(1 + below(100));
    if (below(8) == 0) r.flags |= kPgxpInexactX;
    return r;
  }
  // A register's double for `v`: now and then one, a quarter off or exact.
  VarnlodeV4::PgxpPrecise precise(uint32_t v) {
    using namespace VarnlodeV4;
    return below(3) == 0
               ? PgxpPrecise{double(int32_t(v)) + (below(2) ? 0.25 : 0.0), int32_t(v), pgxp_state.generation}
               : PgxpPrecise{};
  }
  // An I-type immediate: any now and then, else a small signed one.
  uint32_t immediate() { return below(3) == 0 ? uint32_t(random()) & 0xFFFF : below(16) - 8; }
  // The offset of a load or store of `op` inside an area of `words` words,
  // aligned as its width wants.
  uint32_t area_offset(uint32_t op, uint32_t words) {
    const uint32_t align = op == 0x23 || op == 0x2B ? 4 : op == 0x21 || op == 0x25 || op == 0x29 ? 2 : 1;
    return below(4 * words / align) * align;
  }
};
