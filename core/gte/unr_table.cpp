// The reciprocal table of the GTE's unsigned Newton-Raphson division, built
// once, at compile time.
#include <algorithm>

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

constinit const std::array<uint8_t, 257> kGteUnrTable = build_unr_table();

}  // namespace VarnlodeV4
