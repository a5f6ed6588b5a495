// CRC-32, slicing-by-8. The tables are built at compile time, so every thread
// sees them complete before its first call.
#include <array>

#include "core/core.h"

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the bytewise CRC table of the reflected polynomial. Each later table runs the entry
// before it through one more zero byte, so t[k][i] is the effect of byte i followed by k zero
// bytes.
constexpr CrcTables build_tables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kTables = build_tables();
static_assert(kTables[0][1] == 0x77073096u);

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Takes and returns the raw register without inversion, so a long input can be fed in pieces by
// passing each result to the next call.
uint32_t psx_crc32_update(uint32_t crc, const uint8_t* data, uint64_t length) {
  const auto& t = kTables;
  while (length >= 8) {
    const uint32_t lo = load_le32(data) ^ crc;
    const uint32_t hi = load_le32(data + 4);
    // The first byte has seven bytes after it and so uses t[7]; the last uses t[0].
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
  return crc;
}

// Empty input gives 0, the inverse of the untouched start value.
uint32_t psx_crc32(const uint8_t* data, uint64_t length) {
  return ~psx_crc32_update(0xFFFFFFFFu, data, length);
}
