// The reciprocal table of the GTE's unsigned Newton-Raphson division, built
// once at compile time, and the division itself.
#include <algorithm>
#include <array>
#include <bit>

#include "core/gte/gte_math.h"
#include "core/gte/gte_internal.h"

namespace VarnlodeV4 {
namespace {

constexpr std::array<uint8_t, 257> build_unr_table() {
  std::array<uint8_t, 257> table{};
  for (int i = 0; i <= 256; ++i) {
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101));
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 257> kGteUnrTable = build_unr_table();

uint32_t gte_divide(GteWorkRegs& w, uint32_t h, uint16_t sz3) {
  if (h >= 2u * sz3) {
    w.flag |= kGteFlagDivide;
    return 0x1FFFF;
  }
  const int z = std::countl_zero(sz3);
  const uint64_t n = uint64_t{h} << z;
  uint32_t d = uint32_t{sz3} << z;
  const uint32_t u = kGteUnrTable[(d - 0x7FC0) >> 7] + 0x101u;
  d = (0x2000080 - d * u) >> 8;
  d = (0x80 + d * u) >> 8;
  return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
}

}  // namespace VarnlodeV4
