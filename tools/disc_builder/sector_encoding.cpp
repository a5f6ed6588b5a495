/*
 * Encodes raw 2352-byte sectors in memory. The three encoders clear the sector, write the sync
 * pattern and address, and copy the user data in, after a subheader in Mode 2. Then they append
 * the EDC and, except in Form 2, the Reed-Solomon parity. That order matters: the EDC is computed
 * from bytes already in place, and the parity covers the stored EDC.
 */
#include "tools/disc_builder/sector_encoding.h"

#include <array>
#include <cstring>

namespace disc_builder {

namespace {

// Offsets in the raw sector. P parity takes 2 * 86 = 172 bytes, so it ends where Q starts at 2248;
// Q's 2 * 52 = 104 bytes end at 2352.
constexpr uint32_t kHeader = 12, kSubheader = 16, kForm1Edc = 2072, kEccP = 2076, kEccQ = 2248;

std::array<uint32_t, 256> make_edc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    // One bit a round, lowest bit first, which is why sector_edc shifts right too.
    for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
    table[i] = r;
  }
  return table;
}

// GF(2^8) doubling and its inverse-of-(x ^ 2x) table for the Reed-Solomon
// product code.
struct EccTables {
  std::array<uint8_t, 256> forward{}, backward{};
  EccTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      forward[i] = uint8_t(j);
      // x ^ 2x differs for every x, so all 256 entries get filled. For i = 1, j is 2 and
      // backward[3] becomes 1.
      backward[i ^ j] = uint8_t(i);
    }
  }
};

void ecc_parity(const uint8_t* source, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
                uint32_t minor_inc, uint8_t* dest) {
  static const EccTables t;
  const uint32_t size = major_count * minor_count;
  for (uint32_t major = 0; major < major_count; ++major) {
    // Even and odd majors start on the low and high byte of a 16-bit word, so the two byte planes
    // are coded apart. For Q, major 3 starts at 1 * 86 + 1 = 87.
    uint32_t index = (major >> 1) * major_mult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < minor_count; ++minor) {
      const uint8_t v = source[index];
      index += minor_inc;
      // Q's diagonals run past the end of the 2236 bytes and wrap; P's columns end at index 2063
      // of 2064 at most.
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.forward[a];
    }
    // Solves for the first parity byte; the second, a ^ b, then brings the plain XOR of the
    // codeword to zero.
    a = t.backward[t.forward[a] ^ b];
    dest[major] = a;
    dest[major + major_count] = uint8_t(a ^ b);
  }
}

// P and Q parity over the header and data (bytes 12 to 2247).
void write_ecc(uint8_t* sector) {
  ecc_parity(sector + kHeader, 86, 24, 2, 86, sector + kEccP);
  // Must follow P: Q's 52 * 43 = 2236 bytes from offset 12 include the P parity.
  ecc_parity(sector + kHeader, 52, 43, 86, 88, sector + kEccQ);
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void write_sync_and_header(uint32_t lba, uint8_t mode, uint8_t* out) {
  std::memset(out, 0, kRawSectorBytes);
  std::memset(out + 1, 0xFF, 10);
  // LBA 0 gives 150 frames, which is 00:02:00; LBA 16 gives 166, written as 00 02 16 in BCD.
  const uint32_t frames = lba + 150;
  out[12] = to_bcd(frames / 4500);
  out[13] = to_bcd((frames / 75) % 60);
  out[14] = to_bcd(frames % 75);
  out[15] = mode;
}

void write_subheader(Subheader sub, uint8_t* out) {
  const uint8_t bytes[4] = {sub.file, sub.channel, sub.submode, sub.coding};
  std::memcpy(out + kSubheader, bytes, 4);
  // The subheader is stored twice in a row, and the EDC covers both copies.
  std::memcpy(out + kSubheader + 4, bytes, 4);
}

}  // namespace

// Adds 6 for each ten: 59 + 5 * 6 = 89 = 0x59. Holds for values up to 99.
uint8_t to_bcd(uint32_t value) { return uint8_t(value + (value / 10) * 6); }

uint32_t sector_edc(const uint8_t* data, uint32_t length) {
  static const std::array<uint32_t, 256> table = make_edc_table();
  uint32_t edc = 0;
  for (uint32_t i = 0; i < length; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
  return edc;
}

void encode_mode2_form1(uint32_t lba, Subheader sub, const uint8_t* user, uint8_t* out) {
  write_sync_and_header(lba, 2, out);
  // The form bit is forced to match the layout, whatever the caller passed.
  sub.submode = uint8_t(sub.submode & ~kSubmodeForm2);
  write_subheader(sub, out);
  std::memcpy(out + 24, user, kForm1Bytes);
  put_le32(out + kForm1Edc, sector_edc(out + kSubheader, kForm1Edc - kSubheader));
  // Mode 2 parity is computed as if the address were zero, so that a
  // sector keeps its parity wherever it is written.
  uint8_t address[4];
  // The mode byte is the fourth one saved, so it counts as zero in the parity too. The EDC starts
  // at byte 16 and is unaffected.
  std::memcpy(address, out + kHeader, 4);
  std::memset(out + kHeader, 0, 4);
  write_ecc(out);
  std::memcpy(out + kHeader, address, 4);
}

void encode_mode2_form2(uint32_t lba, Subheader sub, const uint8_t* user, uint8_t* out) {
  write_sync_and_header(lba, 2, out);
  sub.submode = uint8_t(sub.submode | kSubmodeForm2);
  write_subheader(sub, out);
  std::memcpy(out + 24, user, kForm2Bytes);
  put_le32(out + 2348, sector_edc(out + kSubheader, 2348 - kSubheader));
}

void encode_mode1(uint32_t lba, const uint8_t* user, uint8_t* out) {
  write_sync_and_header(lba, 1, out);
  std::memcpy(out + 16, user, kForm1Bytes);
  // Unlike Mode 2, this EDC covers the sync and header, and the parity below sees the real
  // address. Bytes 2068 to 2075 stay zero from the initial clear.
  put_le32(out + 2064, sector_edc(out, 2064));
  write_ecc(out);
}

}  // namespace disc_builder
