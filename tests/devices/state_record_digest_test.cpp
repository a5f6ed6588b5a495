// Pins the bytes of every state record: one fixed, busy machine state is
// written record by record and each record's SHA-256 must stay the one the
// record has always had. A layout change shows up here first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state_record_fixture.h"

namespace {

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  psx_sha256(bytes.data(), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

using namespace state_record_fixture;
using StateRecordDigest = StateRecordMachine;

TEST_F(StateRecordDigest, EveryRecordKeepsItsBytes) {
  pose_gpu();
  pose_expansion();
  pose_timers();
  pose_clock();
  const struct {
    const char* name;
    std::vector<uint8_t> (*write)();
    size_t size;
    const char* sha256;
  } records[] = {
      {"gpu", gpu_record, 288, "f91f193f47cbb1d4db3d1bb9751e9d5c388901c9452a32ef17a0af370b3ebda5"},
      {"expansion", expansion_record, 16 + 0x30 + 0x18,
       "cf69e837c5cf8e294d8fe95d81b29ac49e96ec6de4eda9539998cb7816189645"},
      {"timers", timers_record, 48, "6a45e7563e48da20b2599c3f2061f01597842709a4eb54add0e8b0ce4ccaa73d"},
      {"clock", clock_record, 12, "db1a9b1df2a70f722376ea38c4a2bbb6b82dbf9e7d7db8ac83ab7e2adefba668"},
      // The wire forms of the last two: the same bytes.
      {"timers section", timers_section, 48, "6a45e7563e48da20b2599c3f2061f01597842709a4eb54add0e8b0ce4ccaa73d"},
      {"clock section", clock_section, 12, "db1a9b1df2a70f722376ea38c4a2bbb6b82dbf9e7d7db8ac83ab7e2adefba668"},
      // These two pose their own devices and restart the clock: last.
      {"dma", dma_record, 253, "5380ca25db2013f09a979a510dfee705cab027bf0234a5783422c972d10b6c83"},
      {"mdec", mdec_record, 340 + 2 * 2 + 768,
       "969b464c38104a610c1f911dbaf62ae3bc807840bb0f9ccf4b4a429e094913b7"},
  };
  for (const auto& r : records) {
    const std::vector<uint8_t> bytes = r.write();
    EXPECT_EQ(bytes.size(), r.size) << r.name;
    EXPECT_EQ(sha256_hex(bytes), r.sha256) << r.name;
  }
}

}  // namespace
