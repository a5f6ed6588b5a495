// Sectors written by the disc builder carry codes that check out: the EDC
// leaves a zero remainder, and every P and Q codeword of the Reed-Solomon
// product code has zero syndromes.
#include <gtest/gtest.h>

#include <vector>

#include "tools/disc_builder/sector_encoding.h"

namespace {

using namespace disc_builder;

uint8_t times_alpha(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

// Zero syndromes of a codeword for the generator (x - 1)(x - alpha).
bool codeword_holds(const std::vector<uint8_t>& bytes) {
  uint8_t sum = 0, weighted = 0;
  for (uint8_t b : bytes) {
    sum ^= b;
    weighted = uint8_t(times_alpha(weighted) ^ b);
  }
  return sum == 0 && weighted == 0;
}

// Bytes 12 onwards as 1118 16-bit words split into two byte planes: P
// columns run down the 26 rows of 43 words, Q diagonals across them.
void expect_parity_holds(const uint8_t* sector) {
  const uint8_t* s = sector + 12;
  for (uint32_t column = 0; column < 86; ++column) {
    std::vector<uint8_t> word;
    for (uint32_t row = 0; row < 26; ++row) word.push_back(s[column + 86 * row]);
    ASSERT_TRUE(codeword_holds(word)) << "P column " << column;
  }
  for (uint32_t diagonal = 0; diagonal < 52; ++diagonal) {
    std::vector<uint8_t> word;
    for (uint32_t k = 0; k < 43; ++k) word.push_back(s[((diagonal / 2) * 86 + (diagonal & 1) + 88 * k) % 2236]);
    word.push_back(s[2236 + diagonal]);
    word.push_back(s[2236 + 52 + diagonal]);
    ASSERT_TRUE(codeword_holds(word)) << "Q diagonal " << diagonal;
  }
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::vector<uint8_t> user_bytes(size_t n) {
  std::vector<uint8_t> u(n);
  for (size_t i = 0; i < n; ++i) u[i] = uint8_t(i * 31 + 7);
  return u;
}

TEST(SectorEncoding, Form1HasSyncHeaderSubheaderEdcAndParity) {
  uint8_t sector[kRawSectorBytes];
  const auto user = user_bytes(kForm1Bytes);
  encode_mode2_form1(16, Subheader{1, 2, kSubmodeData, 0}, user.data(), sector);
  const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::vector<uint8_t>(sector, sector + 12), std::vector<uint8_t>(sync, sync + 12));
  EXPECT_EQ(std::vector<uint8_t>(sector + 12, sector + 24),
            (std::vector<uint8_t>{0x00, 0x02, 0x16, 0x02, 1, 2, 0x08, 0, 1, 2, 0x08, 0}));
  EXPECT_EQ(std::vector<uint8_t>(sector + 24, sector + 2072), user);
  EXPECT_EQ(le32(sector + 2072), sector_edc(sector + 16, 2056));
  EXPECT_EQ(sector_edc(sector + 16, 2060), 0u) << "the stored EDC completes the code";
  // Mode 2 parity treats the address as zero.
  uint8_t zeroed[kRawSectorBytes];
  std::copy(sector, sector + kRawSectorBytes, zeroed);
  std::fill(zeroed + 12, zeroed + 16, 0);
  expect_parity_holds(zeroed);
}

TEST(SectorEncoding, Form2CarriesTheWholePayloadWithEdcAndNoParity) {
  uint8_t sector[kRawSectorBytes];
  const auto user = user_bytes(kForm2Bytes);
  encode_mode2_form2(4500 - 150, Subheader{1, 0, kSubmodeAudio, 0}, user.data(), sector);
  EXPECT_EQ(std::vector<uint8_t>(sector + 12, sector + 16), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x02}));
  EXPECT_EQ(sector[18], kSubmodeAudio | kSubmodeForm2) << "the Form 2 bit is set";
  EXPECT_EQ(std::vector<uint8_t>(sector + 24, sector + 2348), user);
  EXPECT_EQ(sector_edc(sector + 16, 2336), 0u);
}

TEST(SectorEncoding, Mode1ParityCoversTheAddress) {
  uint8_t sector[kRawSectorBytes];
  const auto user = user_bytes(kForm1Bytes);
  encode_mode1(0, user.data(), sector);
  EXPECT_EQ(sector[15], 1);
  EXPECT_EQ(std::vector<uint8_t>(sector + 16, sector + 2064), user);
  EXPECT_EQ(sector_edc(sector, 2068), 0u);
  expect_parity_holds(sector);
}

}  // namespace
