/*
 * Follows data shards through a running machine. overlay_datashard_enter returns 1 when it has
 * replayed a stored shard and 0 when the code has to run, in which case it normally opens a
 * recording. Bus accesses then feed that recording until overlay_datashard_finish is called from
 * the same frame, which writes the shard to the folder. Events that a replay could not reproduce
 * poison the recording, and nothing is stored. The tests judge the outcome by the files, the shard
 * count and the counters in the status JSON.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "datashard_fixture.h"

namespace {

using DataShards = DataShardTest;

// Returns the first matching file in directory order, which is unspecified, so callers should have
// recorded one shard for the key.
DataShard recorded_front(uint32_t key) {
  // The newest shard of the key, as written to the folder.
  char name[32];
  std::snprintf(name, sizeof name, "%08X_", key);
  std::string folder = overlay_datashards_dir();
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string file = e.path().filename().string();
    // rfind with position 0 is a prefix test: for 0x80031000 the name has to begin with
    // "80031000_".
    if (file.rfind(name, 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataShard s;
    std::string error;
    EXPECT_TRUE(overlay_datashard_parse(bytes.data(), bytes.size(), key, psx_memory_map.ram_size, s, error)) << error;
    return s;
  }
  // Fatal assertions need a void function, so the failure is recorded and an empty shard returned;
  // the caller's size checks then stop its test.
  ADD_FAILURE() << "no shard file";
  return {};
}

TEST_F(DataShards, ReadThenWrittenByteIsInBothSets) {
  // Set before the recording opens, so this write is not part of the shard.
  psx_mem_write32(0x80002000, 0x44332211);
  ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 0) << "nothing to replay: a recording starts";
  EXPECT_EQ(ctx.read32(0x80002000), 0x44332211u);
  ctx.write32(0x80002000, 0x88776655);
  // These two bytes were produced inside the recording, so reading them back does not make them an
  // input that a replay would have to verify.
  ctx.write16(0x80003002, 0xBEEF);  // written, then read: write set only
  EXPECT_EQ(ctx.read16(0x80003002), 0xBEEFu);
  ctx.gpr[2] = 0x1234;
  overlay_datashard_finish(&ctx);

  DataShard s = recorded_front(kKey);
  ASSERT_EQ(s.reads.size(), 1u);
  EXPECT_EQ(s.reads[0].start, 0x2000u);
  EXPECT_EQ(s.read_bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44})) << "the first value read";
  ASSERT_EQ(s.writes.size(), 2u);
  EXPECT_EQ(s.writes[0].start, 0x2000u);
  EXPECT_EQ(s.writes[1].start, 0x3002u);
  // The bytes of both ranges are stored back to back in range order, low byte first: four from
  // 0x2000, then two from 0x3002.
  EXPECT_EQ(s.written_bytes, (std::vector<uint8_t>{0x55, 0x66, 0x77, 0x88, 0xEF, 0xBE})) << "the final values";
  // Register 0 has no place in exit_regs, so gpr[2] is at index 1. args starts at gpr[4], which
  // the fixture set to 0x104.
  EXPECT_EQ(s.exit_regs[1], 0x1234u);
  EXPECT_EQ(s.args[0], 0x104u);
}

TEST_F(DataShards, RangesJoinAcrossFollowingPagesOnly) {
  ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  ctx.read32(0x80004FFC);
  ctx.read32(0x80005000);  // the next page: one range
  ctx.read32(0x80007FFC);  // page 7 after untouched page 6: a range of its own
  ctx.read16(0x1F800010);  // scratchpad
  ctx.read32(0xBFC00000);  // BIOS ROM: ignored
  overlay_datashard_finish(&ctx);
  DataShard s = recorded_front(kKey);
  ASSERT_EQ(s.reads.size(), 3u);
  EXPECT_EQ(s.reads[0].start, 0x4FFCu);
  // 0x4FFC to 0x4FFF and 0x5000 to 0x5003 touch at the page border and come out as one range of 8
  // bytes.
  EXPECT_EQ(s.reads[0].length, 8u);
  EXPECT_EQ(s.reads[1].start, 0x7FFCu);
  EXPECT_EQ(s.reads[1].length, 4u);
  // Scratchpad bytes are indexed from kDataShardScratchBase, after RAM, so 0x1F800010 becomes that
  // base plus 0x10 and sorts last.
  EXPECT_EQ(s.reads[2].start, kDataShardScratchBase + 0x10);
}

TEST_F(DataShards, ReplayAppliesWritesRegistersAndCycles) {
  // The file must be in place before the entry. The sample matches the machine as set up: its
  // arguments are the fixture's 0x104 to 0x107, and the four bytes it read at 0x2000 are zero.
  put_file("80031000_00000000.dss", overlay_datashard_serialize(sample_shard()));
  uint64_t calls_before = 0, ignored = 0;
  psx_irq_check_stats(&calls_before, &ignored, &ignored, &ignored, &ignored, &ignored);
  uint64_t before = psx_sched_now();
  ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 1);
  uint64_t calls_after = 0, unused = 0;
  psx_irq_check_stats(&calls_after, &unused, &unused, &unused, &unused, &unused);
  // Bytes 0x11 and 0x22 read as a little-endian halfword; the third written byte, 0x33, goes to
  // the scratchpad.
  EXPECT_EQ(psx_mem_read16(0x80003000), 0x2211u);
  EXPECT_EQ(psx_memory_map.scratchpad[0x10], 0x33u);
  EXPECT_EQ(ctx.gpr[1], 0xA000u);
  // Index 16 of exit_regs is gpr[25] and index 18 is lo, hence 0xA010 and 0xA012.
  EXPECT_EQ(ctx.gpr[25], 0xA010u);
  EXPECT_EQ(ctx.lo, 0xA012u);
  EXPECT_EQ(ctx.pc, 0x80040008u) << "execution continues at the return address";
  EXPECT_GE(psx_sched_now() - before, 5000u);
  EXPECT_EQ(calls_after - calls_before, 3u) << "5000 cycles: 2048, 2048 and 904, each followed by a check";
  char status[1024];
  overlay_datashards_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"replays\":1,"), std::string::npos) << status;
  EXPECT_NE(std::string(status).find("\"bytes_replayed\":3,\"cyc_credited\":5000,"), std::string::npos) << status;

  // With the arguments equal to the shard's again, the changed byte at 0x2001 is what makes the
  // entry fail. It lies within the recorded read of 0x2000 to 0x2003.
  for (int i = 4; i < 8; ++i) ctx.gpr[i] = 0x100 + i;  // the replay set them
  psx_mem_write8(0x80002001, 7);                       // the recorded read no longer holds
  EXPECT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  overlay_datashards_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"verify_fail\":1,"), std::string::npos) << status;
}

TEST_F(DataShards, DamagedFilesInTheFolderAreSkipped) {
  auto valid = overlay_datashard_serialize(sample_shard());
  auto with = [&](auto change) {
    auto bytes = valid;
    change(bytes);
    return bytes;
  };
  auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put_file("80031000_00000001.dss", with([](auto& b) { b.resize(100); }));
  put_file("80031000_00000002.dss", with([&](auto& b) { set32(b, 16, 0x20000000); }));  // R beyond the file
  put_file("80031000_00000003.dss", with([&](auto& b) { set32(b, 124, 0x7FFFF0); }));   // read range outside 2 MB RAM
  put_file("80031000_00000004.dss", with([](auto& b) { b.push_back(0); }));
  // Stored low byte first, this value spells PDS2 where the format has PDS1.
  put_file("80031000_00000005.dss", with([&](auto& b) { set32(b, 0, 0x32534450); }));
  auto other_key = sample_shard();
  // A well-formed file whose name carries kKey but whose content carries another key: the name
  // alone does not qualify it.
  other_key.key = kKey + 4;
  put_file("80031000_00000006.dss", overlay_datashard_serialize(other_key));
  EXPECT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  EXPECT_EQ(overlay_datashards_count(), 0u);
  // Entering without a usable shard opened a recording, which is closed here.
  overlay_datashard_finish(&ctx);
}

// Entering the key whose recording is still open counts as stale, unlike the entry of another key
// in the nested call test below.
TEST_F(DataShards, IoAccessReentryAndThreadSwitchPoison) {
  struct Case {
    void (*during)(GuestContext*);
    const char* counter;
  } cases[] = {
      {[](GuestContext* c) { c->read32(0x1F801070); }, "\"poison_mmio\":1"},
      {[](GuestContext*) { overlay_datashard_poison_thread(); }, "\"poison_thread\":1"},
      {[](GuestContext* c) { overlay_datashard_enter(c, kKey); }, "\"poison_stale\":1"},
      {[](GuestContext*) { overlay_datashard_poison_dma(); }, "\"poison_dma\":1"},
  };
  uint32_t expected_poisoned = 0;
  for (const Case& c : cases) {
    // Returns 0 in every round because the poisoned recording before it left nothing to replay.
    ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
    c.during(&ctx);
    overlay_datashard_finish(&ctx);
    char status[1024];
    overlay_datashards_status_json(status, sizeof status);
    EXPECT_NE(std::string(status).find(c.counter), std::string::npos) << status;
    // The total rises by one per round while the counter of the case itself stands at 1. The comma
    // in the searched text keeps 1 from matching 10.
    EXPECT_NE(std::string(status).find("\"captures_poisoned\":" + std::to_string(++expected_poisoned) + ","),
              std::string::npos)
        << status;
    EXPECT_NE(std::string(status).find("\"recording\":0"), std::string::npos);
  }
  EXPECT_EQ(overlay_datashards_count(), 0u) << "a poisoned recording leaves no shard";
}

TEST_F(DataShards, NestedCallAndUnbalancedReturnKeepTheRecordingOpen) {
  ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  EXPECT_EQ(overlay_datashard_enter(&ctx, kKey + 0x100), 0);
  // The stack pointer tells whose return this is. Sixteen bytes lower belongs to another frame, so
  // the finish is ignored until the pointer is back at its value on entry.
  ctx.gpr[29] -= 16;
  overlay_datashard_finish(&ctx);  // not its frame
  EXPECT_EQ(overlay_datashards_count(), 0u);
  ctx.gpr[29] += 16;
  overlay_datashard_finish(&ctx);
  EXPECT_EQ(overlay_datashards_count(), 1u);
  EXPECT_EQ(overlay_datashard_enter(&ctx, kKey), 1) << "the same call again replays";
}

TEST_F(DataShards, DisabledEntersNothing) {
  overlay_datashards_enable(0);
  EXPECT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  char status[512];
  overlay_datashards_status_json(status, sizeof status);
  // Being a prefix test, this also shows that the entry made while disabled was not counted.
  EXPECT_EQ(std::string(status).rfind("\"enabled\":0,\"enters\":0,", 0), 0u) << status;
  // A null folder is refused with 1; success is 0, as the fixture's set-up asserts.
  EXPECT_EQ(overlay_datashards_set_dir(nullptr, "G"), 1);
}

}  // namespace

namespace {

// Every byte of 2 MB RAM read and written, then one more: past the 4 MiB budget.
TEST_F(DataShardTest, RecordingPastTheBudgetIsPoisoned) {
  ASSERT_EQ(overlay_datashard_enter(&ctx, kKey), 0);
  // Reports the accesses straight to the recorder, with no bus traffic. 2 MiB read and 2 MiB
  // written reach 4194304 bytes, and the single scratchpad byte further down goes over.
  for (uint32_t a = 0; a < 0x200000; a += 4) overlay_datashard_note_read(0x80000000 + a, 4);
  for (uint32_t a = 0; a < 0x200000; a += 4) overlay_datashard_note_write(0x80000000 + a, 4);
  char status[1024];
  overlay_datashards_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"poison_budget\":0"), std::string::npos) << "exactly 4 MiB still fits";
  overlay_datashard_note_write(0x1F800000, 1);
  overlay_datashards_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"poison_budget\":1"), std::string::npos) << status;
  overlay_datashard_finish(&ctx);
  EXPECT_EQ(overlay_datashards_count(), 0u);
}

}  // namespace
