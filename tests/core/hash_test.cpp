/*
 * Checks the CRC-32 and SHA-256 routines against published values, against independent
 * implementations and against themselves with the input cut in different places. The CRC is
 * compared with zlib and with a bit-by-bit register written here, the SHA-256 block function with
 * its portable counterpart. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/hash/sha256_compress.h"

namespace {

// The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string sha256_hex(const std::string& s) {
  uint8_t out[32];
  psx_sha256(bytes_of(s), s.size(), out);
  return hex(out, 32);
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(psx_crc32(nullptr, 0), 0u);
  EXPECT_EQ(psx_crc32(bytes_of("123456789"), 9), 0xCBF43926u);
  // Updating with no bytes returns the register unchanged, with no inversion, and accepts a null
  // pointer.
  EXPECT_EQ(psx_crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibHoweverTheInputIsSplit) {
  const auto data = random_bytes(4099, 7);
  // The lengths fall just below, at and above multiples of 8 and 64, where code that works in
  // larger steps changes over to single bytes.
  for (size_t length : {1u, 7u, 8u, 9u, 63u, 64u, 1000u, 4096u, 4099u}) {
    const uint32_t expected = uint32_t(crc32(0, data.data(), uInt(length)));
    EXPECT_EQ(psx_crc32(data.data(), length), expected) << "length " << length;
    for (size_t split : {size_t(0), size_t(1), size_t(3), size_t(8), length / 2, length - 1, length}) {
      // For length 1 the list still holds splits of 3 and 8, which would make the remaining length
      // wrap around.
      if (split > length) continue;
      // The update function works on the raw register: the caller starts it at all ones and
      // inverts the final value, while psx_crc32 does both itself.
      uint32_t crc = psx_crc32_update(0xFFFFFFFFu, data.data(), split);
      crc = psx_crc32_update(crc, data.data() + split, length - split);
      EXPECT_EQ(~crc, expected) << "length " << length << " split " << split;
    }
  }
}

// The plain bit-at-a-time reflected register, which the tables must equal.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // Bits leave at the low end, so the polynomial is used in its reflected form, 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, EqualsTheBitwiseRegisterForEveryShortLengthAndStart) {
  // The furthest read starts at 7 and takes 64 bytes, ending at 71 of the 72 available. Trying
  // eight starts covers each alignment within an 8-byte word.
  const auto data = random_bytes(64 + 8, 11);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; length <= 64; ++length) {
      const uint8_t* p = data.data() + start;
      for (uint32_t seed : {0xFFFFFFFFu, 0u, 0x5A5AA5A5u}) {
        EXPECT_EQ(psx_crc32_update(seed, p, length), crc32_bitwise(seed, p, length))
            << "start " << start << " length " << length << " seed " << seed;
      }
      EXPECT_EQ(psx_crc32(p, length), ~crc32_bitwise(0xFFFFFFFFu, p, length));
    }
  }
}

TEST(Crc32, PublishedCheckValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"message digest", 0x20159D7Fu},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) EXPECT_EQ(psx_crc32(bytes_of(c.text), c.text.size()), c.crc) << c.text.size();
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55 bytes pad within one block, 56 need a second one.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << "length " << c.input.size();
}

TEST(Sha256, StreamingEqualsOneShotForEverySplit) {
  const auto data = random_bytes(300, 11);
  uint8_t expected[32];
  psx_sha256(data.data(), data.size(), expected);
  // The first part grows in steps of 7, so the second update begins at many different fill levels
  // of the 64-byte block. The second sizes then leave the block untouched, nearly fill it, span a
  // whole one or cross several.
  for (size_t first = 0; first <= data.size(); first += 7) {
    for (size_t second : {size_t(0), size_t(1), size_t(55), size_t(64), size_t(129)}) {
      if (first + second > data.size()) continue;
      // A new state for each split, as finishing a digest uses it up.
      Sha256State s;
      psx_sha256_init(&s);
      psx_sha256_update(&s, data.data(), first);
      psx_sha256_update(&s, data.data() + first, second);
      psx_sha256_update(&s, data.data() + first + second, data.size() - first - second);
      uint8_t out[32];
      psx_sha256_final(&s, out);
      EXPECT_EQ(hex(out, 32), hex(expected, 32)) << first << "+" << second;
    }
  }
}

TEST(Sha256, CpuExtensionsAgreeWithPortableRounds) {
  // Without the instructions there is no second implementation to compare, so the test is skipped
  // and not counted as passed.
  if (!sha256_cpu_extensions_available()) GTEST_SKIP() << "no SHA extensions on this CPU";
  const auto data = random_bytes(64 * 37, 3);
  // Any starting state will do, as only agreement matters. Both functions update the state in
  // place, so each gets its own copy, and 37 blocks in one call also test the carry from block to
  // block.
  uint32_t fast[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t portable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  sha256_compress_blocks(fast, data.data(), 37);
  sha256_compress_portable(portable, data.data(), 37);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fast[i], portable[i]) << "word " << i;
}

}  // namespace
