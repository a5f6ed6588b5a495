/*
 * Checks the byte form of a data shard in both directions. One test serialises a sample and parses
 * it back; the other damages a valid file in one way per case and expects a refusal with a reason.
 * The parser is given the key and RAM size to hold the file against, so a well-formed file can
 * still be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "datashard_fixture.h"

namespace {

constexpr uint32_t kRam = 0x200000;

// Overwrites four bytes in place, so the vector must already reach at + 4. memcpy keeps this valid
// at unaligned offsets.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(DataShardFile, RoundTripsEveryField) {
  DataShard s = sample_shard();
  // Needs more than 32 bits, so a cycle count cut to one word would not survive the trip.
  s.cycles = 0x123456789ull;
  auto bytes = overlay_datashard_serialize(s);
  // 124 bytes of head, 8 for one read range, 4 read bytes, 16 for two write ranges and 3 written
  // bytes: 155 in all.
  ASSERT_EQ(bytes.size(), 124u + 8 + 4 + 16 + 3);
  EXPECT_EQ(std::memcmp(bytes.data(), "PDS1", 4), 0);
  DataShard back;
  std::string error;
  ASSERT_TRUE(overlay_datashard_parse(bytes.data(), bytes.size(), s.key, kRam, back, error)) << error;
  EXPECT_EQ(back.cycles, s.cycles);
  EXPECT_EQ(std::memcmp(back.exit_regs, s.exit_regs, sizeof s.exit_regs), 0);
  EXPECT_EQ(back.written_bytes, s.written_bytes);
  EXPECT_EQ(back.writes[1].start, kDataShardScratchBase + 0x10);
}

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
};

// Offsets: R 16, W 20, RB 24, WB 28; read range 124; read bytes 132; write
// ranges 136 and 144; written bytes 152.
TEST(DataShardFile, DamagedFilesAreRefused) {
  // Several values sit right at a limit. A 4-byte read at kRam - 2 ends 2 bytes past RAM; at
  // 0xFFFFFFFE its 32-bit end would wrap to 2 and look valid. The first write covers 0x3000 and
  // 0x3001, so a second one at 0x3001 overlaps it by one byte.
  const Damage cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"short head", [](auto& b) { b.resize(123); }},
      {"ends early", [](auto& b) { b.pop_back(); }},
      {"trailing byte", [](auto& b) { b.push_back(0); }},
      {"magic", [](auto& b) { b[3] = '2'; }},
      {"key", [](auto& b) { set32(b, 4, 0x80031004); }},
      {"read count beyond the size", [](auto& b) { set32(b, 16, 0xFFFFFFFF); }},
      {"write count beyond the size", [](auto& b) { set32(b, 20, 0x10000000); }},
      {"byte totals beyond the size", [](auto& b) { set32(b, 24, 0xFFFFFFF0); }},
      {"read lengths short of RB", [](auto& b) { set32(b, 128, 3); }},
      {"empty write range", [](auto& b) { set32(b, 140, 0); }},
      {"read range past RAM", [](auto& b) { set32(b, 124, kRam - 2); }},
      {"read range wrapping", [](auto& b) { set32(b, 124, 0xFFFFFFFE); }},
      {"write range between RAM and scratchpad", [](auto& b) { set32(b, 136, 0x7FFFFF); }},
      {"scratchpad range past its end", [](auto& b) { set32(b, 144, kDataShardIndexEnd); }},
      {"write ranges descending", [](auto& b) { set32(b, 144, 0x2000); }},
      {"write ranges overlapping", [](auto& b) { set32(b, 144, 0x3001); }},
  };
  const auto valid = overlay_datashard_serialize(sample_shard());
  for (const Damage& c : cases) {
    // Damage is done to a fresh copy, so one case cannot hide the effect of the next.
    auto bytes = valid;
    c.apply(bytes);
    DataShard out;
    std::string error;
    EXPECT_FALSE(overlay_datashard_parse(bytes.data(), bytes.size(), kKey, kRam, out, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  DataShard out;
  std::string error;
  EXPECT_TRUE(overlay_datashard_parse(valid.data(), valid.size(), kKey, kRam, out, error)) << error;
  // With 0x2000 bytes of RAM the sample's read at 0x2000 starts just past the end, so the file
  // accepted above is now refused.
  EXPECT_FALSE(overlay_datashard_parse(valid.data(), valid.size(), kKey, 0x2000, out, error))
      << "ranges are checked against the RAM in use";
}

}  // namespace
