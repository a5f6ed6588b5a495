// BIOS images made by the tests: any contents, with the CRC-32 of a chosen
// profile forced through their last four bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/core.h"

// The CRC-32 of the image a shipped profile (SCPH1001) names.
constexpr uint32_t kScph1001Crc = 0x37157331;

// Rewrites the last four bytes so the CRC-32 of the whole is wanted_crc. The
// table-driven CRC register step, run backwards: the top byte of each table
// entry is unique, so four steps back from the wanted register give the four
// bytes that lead to it.
inline void force_crc(std::vector<uint8_t>& bytes, uint32_t wanted_crc) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  uint32_t reg = psx_crc32_update(0xFFFFFFFF, bytes.data(), bytes.size() - 4);
  uint32_t want = ~wanted_crc;
  for (int step = 0; step < 4; ++step) {
    uint32_t index = 0;
    while (table[index] >> 24 != want >> 24) ++index;
    want = ((want ^ table[index]) << 8) | index;
  }
  uint32_t tail = want ^ reg;
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = uint8_t(tail >> (8 * i));
}

// A BIOS-sized image of a byte pattern that seed varies, with the CRC-32 given.
inline std::vector<uint8_t> image_with_crc(uint32_t wanted_crc, uint8_t seed) {
  std::vector<uint8_t> bytes(kBiosImageBytes);
  for (size_t i = 0; i < bytes.size() - 4; ++i) bytes[i] = uint8_t(i * 13 + seed + (i >> 9));
  force_crc(bytes, wanted_crc);
  return bytes;
}
