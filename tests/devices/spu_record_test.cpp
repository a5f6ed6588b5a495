// The SPU save record: forms, the sample-clock remainder, and refusal of
// records whose values would serve as bad indexes or addresses.
#include <cstring>
#include <vector>

#include "spu_fixture.h"

namespace {

// Saves a playing SPU as bytes, loads them back intact, altered or in another size, and takes a
// second save to see what the load changed. The fixture's SetUp builds the playing state before
// each test, and the tests reach into a record by byte offset. Those offsets are written out by
// hand, so moving a field in the record means updating them here. The last two tests use the same
// state for the checksums and the event log.
constexpr size_t kVoiceBlock = 114;
constexpr size_t kScalars = 512 + 24 * kVoiceBlock;  // 3248

std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(spu_state_size());
  spu_save_state(r.data());
  return r;
}

// Goes through memcpy because fields are packed without alignment: the extra voice's mode word
// below sits at 3312 + 17 = 3329.
template <class T>
void put(std::vector<uint8_t>& r, size_t at, T value) {
  std::memcpy(r.data() + at, &value, sizeof value);
}

// A playing SPU with state in every part of the record.
class SpuRecordTest : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    upload(0x1000, block(0x24, 0x07, 0x5));
    reg(kRegControl, kCntEnable | kCntReverb);
    reg(kRegMainLeft, 0x8000 | 0x10);
    voice_reg(3, kVoicePitch, 0x0C00);
    voice_reg(3, kVoiceStart, 0x1000 / 8);
    reg(kRegKonLow, 1 << 3);
    samples(50);
    // Advances the clock without mixing. 100 is less than the 768 cycles of one sample, so it
    // stays in the record as the remainder.
    psx_scheduler.cycle += 100;
  }
};

TEST_F(SpuRecordTest, RoundTripRestoresEveryField) {
  const std::vector<uint8_t> before = saved();
  ASSERT_EQ(before.size(), 3316u);
  uint32_t remainder;
  std::memcpy(&remainder, before.data() + 3312, 4);
  EXPECT_EQ(remainder, 100u);
  samples(500);
  // Guards the test: if 500 samples changed nothing, the comparison after the load would pass
  // without restoring anything.
  ASSERT_NE(saved(), before);
  ASSERT_TRUE(spu_load_state(before.data(), uint32_t(before.size())));
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(spu_output_available(), 0) << "a load empties the output ring";
}

TEST_F(SpuRecordTest, RemainderSetsWhenTheNextSampleIsDue) {
  std::vector<uint8_t> r = saved();
  struct Case {
    uint32_t size, remainder, samples_after_768;
  } cases[] = {{3316, 800, 1}, {3316, 767, 1}, {3312, 0, 1}};
  // A remainder of 800 counts as 800 % 768 = 32, so 735 cycles mix nothing and the 736th brings
  // the sample. With 767 the first cycle does. The 3312-byte form carries no remainder and waits
  // the full 768.
  for (const Case& c : cases) {
    if (c.size == 3316) put(r, 3312, c.remainder);
    psx_scheduler.cycle = 100000;
    ASSERT_TRUE(spu_load_state(r.data(), c.size));
    const uint64_t mixed = counters().samples_mixed;
    psx_scheduler.cycle += 768 - (c.remainder % 768) - 1;
    spu_catch_up();
    EXPECT_EQ(counters().samples_mixed, mixed) << c.remainder;
    psx_scheduler.cycle += 1;
    spu_catch_up();
    EXPECT_EQ(counters().samples_mixed, mixed + c.samples_after_768) << c.remainder;
  }
}

TEST_F(SpuRecordTest, FortyEightVoiceFormSwitchesTheMixerAndBack) {
  std::vector<uint8_t> r = saved();
  std::vector<uint8_t> wide(6460);
  std::memcpy(wide.data(), r.data(), 3312);
  // Extra voice 0: active, playing from sound RAM, mode 3.
  const size_t extra = 3312;
  wide[extra + 16] = 3;
  put(wide, extra + 17, int32_t(1));
  // Each extra voice takes 17 bytes plus a 114-byte voice block, and 3312 + 24 * 131 + 4 = 6460.
  // Within the block the sample index is at 20 + 56 + 6 = 82, the offset the refusal cases use
  // too.
  put(wide, extra + 17 + 20 + 56 + 6, int32_t(28));  // sample index
  ASSERT_TRUE(spu_load_state(wide.data(), 6460));
  EXPECT_EQ(spu_state_size(), 6460u);
  EXPECT_EQ(spu_mod_voice_active_mask(), 1u);
  ASSERT_TRUE(spu_load_state(r.data(), 3316));
  EXPECT_EQ(spu_state_size(), 3316u);
  EXPECT_EQ(spu_mod_voice_active_mask(), 0u) << "a 24-voice record silences voices 24-47";
}

TEST_F(SpuRecordTest, RefusedRecordLeavesTheSpuAsItWas) {
  const std::vector<uint8_t> before = saved();
  const size_t voice3 = 512 + 3 * kVoiceBlock;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    size_t bytes;
  } cases[] = {
      {"active bank 32", voice3 + 12, 32, 4},
      {"requested bank 32", voice3 + 16, 32, 4},
      {"sample index 29", voice3 + 82, 29, 4},
      {"sample index -1", voice3 + 82, 0xFFFFFFFF, 4},
      {"envelope phase 4", voice3 + 101, 4, 1},
      {"transfer address 0x80000", kScalars, 0x80000, 4},
      {"transfer address that wraps when added to", kScalars, 0xFFFFFFFE, 4},
      {"capture position 0x400", kScalars + 48, 0x400, 4},
      {"reverb phase 2", kScalars + 31, 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = before;
    // Copies just the field's own width, so a one-byte case leaves its neighbours valid and the
    // refusal can come from that field alone.
    std::memcpy(bad.data() + c.at, &c.value, c.bytes);
    EXPECT_FALSE(spu_load_state(bad.data(), uint32_t(bad.size()))) << c.what;
    EXPECT_EQ(saved(), before) << c.what;
  }
  // The buffer holds 3316 bytes, so 3317 and 6459 must be refused on size before anything past its
  // end is read.
  for (uint32_t size : {0u, 3315u, 3317u, 6459u}) EXPECT_FALSE(spu_load_state(before.data(), size)) << size;
  EXPECT_FALSE(spu_load_state(nullptr, 3316));
  EXPECT_EQ(saved(), before);
}

TEST_F(SpuRecordTest, ExtraVoiceModeAbove3IsRefused) {
  std::vector<uint8_t> wide(6460);
  // The temporary vector from saved() lives until the end of this statement, long enough for the
  // copy.
  std::memcpy(wide.data(), saved().data(), 3312);
  wide[3312 + 16] = 4;
  EXPECT_FALSE(spu_load_state(wide.data(), 6460));
  EXPECT_EQ(spu_state_size(), 3316u);
}

TEST_F(SpuRecordTest, ChecksumsCoverTheThreeParts) {
  uint32_t a[3], b[3];
  spu_state_checksums(a);
  reg(kRegReverbBase, 0x1234);  // registers and the reverb address change
  spu_state_checksums(b);
  EXPECT_NE(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_NE(a[2], b[2]);
}

TEST_F(SpuRecordTest, EventsCopyTheNewestOldestFirst) {
  SpuEvent e[10];
  const uint64_t before = spu_event_total();
  ASSERT_GT(before, 0u);
  // Also needs no more than 10 events from SetUp, since the copy is capped at the 10 asked for.
  EXPECT_EQ(spu_events_copy(e, 10), before) << "asking for more than were written";
  reg(kRegKonLow, 3);
  EXPECT_EQ(spu_event_total(), before + 2);
  EXPECT_EQ(spu_events_copy(e, 2), 2u);
  EXPECT_EQ(e[0].voice, 0);
  EXPECT_EQ(e[1].voice, 1);
  // Sequence numbers count from 0, so the newest of before + 2 events carries before + 1.
  EXPECT_EQ(e[1].sequence, before + 1);
  spu_events_reset();
  EXPECT_EQ(spu_events_copy(e, 10), 0u);
}

}  // namespace
