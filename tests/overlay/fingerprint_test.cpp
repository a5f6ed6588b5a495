// The fingerprint log, on through PSX_OVERLAY_FP_LOG in this binary's
// environment: the dispatcher logs each call of a candidate's entry, run
// natively or interpreted, and the ring is written out as JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/exec/exec.h"
#include "shard_fixture.h"

namespace {

using Fingerprints = ShardTest;

// The records hold the physical form of this address, 0x00120000, which is also how the dump
// prints it.
constexpr uint32_t kEntry = 0x80120000;
constexpr uint32_t kReturn = 0x80100008;

TEST_F(Fingerprints, AnEntryRunNativelyAndThenInterpretedGivesTwoRecordsOfOneInput) {
  ASSERT_EQ(overlay_fp_log_enabled(), 1);
  start_with_proven_shard(kEntry);
  uint64_t before = 0;
  // Records may already exist, so the count so far gives the position of the first one this test
  // adds.
  overlay_fp_ring(&before);
  for (const int32_t native : {1, 0}) {
    overlay_set_native_exec(native);
    // Both rounds must start from identical registers, or the two input checksums could not be
    // equal.
    psx_guest_context_init(&ctx);
    ctx.gpr[4] = 5;
    ctx.gpr[5] = 7;
    ctx.gpr[31] = kReturn;
    ASSERT_EQ(psx_exec_dispatch(&ctx, kEntry, kReturn), 1);
    // (5 + 7) << 1 is 24, whether the shard or the interpreter ran.
    EXPECT_EQ(ctx.gpr[2], 24u) << "(a0 + a1) << 1";
  }
  uint64_t pushed = 0;
  const OverlayFpRecord* ring = overlay_fp_ring(&pushed);
  ASSERT_EQ(pushed, before + 2);
  const OverlayFpRecord& first = ring[before];
  const OverlayFpRecord& second = ring[before + 1];
  EXPECT_EQ(first.native, 1);
  EXPECT_EQ(second.native, 0);
  EXPECT_EQ(first.in_crc, second.in_crc);
  EXPECT_EQ(first.out_crc, second.out_crc) << "both runs leave the same registers";
  EXPECT_NE(first.in_crc, first.out_crc);
  EXPECT_EQ(first.pc, kEntry & 0x1FFFFFFF);
  EXPECT_EQ(first.out_regs[2], 24u);
  EXPECT_EQ(first.sequence + 1, second.sequence);
  // The checksum can be rebuilt from the registers stored in the record.
  EXPECT_EQ(overlay_fp_regs_crc(first.out_regs), first.out_crc);

  // A file that cannot be opened gives 0xFFFFFFFF, distinct from a record count, and the missing
  // folder is not created on the way.
  EXPECT_EQ(overlay_fp_dump((dir + "missing/fp.json").c_str()), 0xFFFFFFFFu);
  EXPECT_FALSE(std::filesystem::exists(dir + "missing"));
  const std::string path = dir + "fp.json";
  // On success the return value is the number of records written, here everything pushed so far.
  ASSERT_EQ(overlay_fp_dump(path.c_str()), uint32_t(pushed));
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find(",\n{\"seq\":1,"), std::string::npos);
  EXPECT_NE(text.find("\"addr\":\"0x00120000\""), std::string::npos);
  // Register 0 leads the list and is zero on the MIPS processor.
  EXPECT_NE(text.find("\"native\":0,\"in_regs\":[\"0x00000000\","), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
}

}  // namespace
