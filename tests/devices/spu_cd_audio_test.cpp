// The CD audio ring's edges and its save section.
#include <cstring>
#include <vector>

#include "spu_fixture.h"

namespace {

// Left counts up from `first` and right is its negative, so a frame's value tells its place in the
// push. Values wrap at 16 bits: frame 352785 reads as 25105.
std::vector<int16_t> numbered(uint32_t n, int16_t first = 0) {
  std::vector<int16_t> f(2 * size_t(n));
  for (uint32_t i = 0; i < n; ++i) {
    f[2 * i] = int16_t(first + int16_t(i));
    f[2 * i + 1] = int16_t(-(first + int16_t(i)));
  }
  return f;
}

TEST_F(SpuTest, PushLongerThanTheRingKeepsTheNewest) {
  const std::vector<int16_t> f = numbered(kCdAudioRingFrames + 1);
  spu_cd_audio_push(f.data(), int32_t(kCdAudioRingFrames + 1));
  EXPECT_EQ(counters().cd_count, int32_t(kCdAudioRingFrames));
  EXPECT_EQ(counters().cd_dropped, 1u);
  // The received count covers the frames kept, not the one dropped.
  EXPECT_EQ(counters().cd_received, uint64_t(kCdAudioRingFrames));
  // A ring entry packs a frame into one word with the left sample in the low half, which the cast
  // extracts.
  EXPECT_EQ(int16_t(spu_cd_ring.frames[spu_cd_ring.read]), 1) << "frame 0 was the one dropped";
}

TEST_F(SpuTest, PushIntoANearlyFullRingDropsTheOldest) {
  const std::vector<int16_t> f = numbered(352500);
  spu_cd_audio_push(f.data(), 352500);
  const std::vector<int16_t> sector = numbered(588, 1000);
  spu_cd_audio_push(sector.data(), 588);
  EXPECT_EQ(counters().cd_count, int32_t(kCdAudioRingFrames));
  // The ring holds 352800 frames, and 352500 + 588 is 288 too many. The oldest 288 go, so the next
  // frame to play carries the value 288.
  EXPECT_EQ(counters().cd_dropped, 288u);
  EXPECT_EQ(int16_t(spu_cd_ring.frames[spu_cd_ring.read]), 288);
  EXPECT_EQ(spu_cd_ring.write, (352500u + 588u) % kCdAudioRingFrames);
}

// A null pointer, a zero count and a negative count must each leave the ring and its counts alone.
TEST_F(SpuTest, NothingToPushChangesNothing) {
  spu_cd_audio_push(nullptr, 10);
  const int16_t one[2] = {1, 2};
  spu_cd_audio_push(one, 0);
  spu_cd_audio_push(one, -1);
  EXPECT_EQ(counters().cd_received, 0u);
}

// A reset empties the ring and its counts: nothing is left to mix or save,
// and the next push starts at the beginning.
TEST_F(SpuTest, AResetEmptiesTheRingAndItsCounts) {
  // Seven frames too many make the dropped count nonzero, and the mixing below moves the read
  // index, so the reset has real state to clear.
  const std::vector<int16_t> f = numbered(kCdAudioRingFrames + 7, 3);
  spu_cd_audio_push(f.data(), int32_t(kCdAudioRingFrames + 7));
  reg(kRegControl, kCntEnable | kCntCd);
  samples(11);
  spu_cd_audio_reset();
  EXPECT_EQ(counters().cd_count, 0);
  EXPECT_EQ(counters().cd_received, 0u);
  EXPECT_EQ(counters().cd_dropped, 0u);
  EXPECT_EQ(counters().cd_underruns, 0u);
  // An empty ring saves as its 4-byte frame count alone.
  EXPECT_EQ(spu_cd_audio_state_size(), 4u);
  samples(3);  // an empty ring after a reset is not an underrun
  EXPECT_EQ(counters().cd_underruns, 0u);
  const std::vector<int16_t> sector = numbered(588, 1000);
  spu_cd_audio_push(sector.data(), 588);
  EXPECT_EQ(spu_cd_ring.read, 0u);
  EXPECT_EQ(spu_cd_ring.write, 588u);
  EXPECT_EQ(int16_t(spu_cd_ring.frames[spu_cd_ring.read]), 1000);
}

TEST_F(SpuTest, CdSectionRoundTripsInPlayingOrder) {
  // Wrap the ring: its frames lie on both sides of the end.
  const std::vector<int16_t> fill = numbered(kCdAudioRingFrames - 10);
  spu_cd_audio_push(fill.data(), int32_t(fill.size() / 2));
  reg(kRegControl, kCntEnable);
  // The ring plays on although the CD bit is not set in the control register. Of 352790 frames
  // 352785 are consumed, leaving indices 352785 to 352789.
  samples(kCdAudioRingFrames - 15);  // leaves 5 frames near the end
  const std::vector<int16_t> more = numbered(20, 500);
  // Ten of these frames fill the ring to its end at 352799 and the other ten continue from index
  // 0.
  spu_cd_audio_push(more.data(), 20);
  ASSERT_EQ(counters().cd_count, 25);
  std::vector<uint8_t> record(spu_cd_audio_state_size());
  ASSERT_EQ(record.size(), 4u + 4u * 25u);
  spu_cd_audio_save(record.data());
  // Empties the ring first, so the frames checked below can only come from the record.
  spu_cd_audio_reset();
  ASSERT_TRUE(spu_cd_audio_load(record.data(), uint32_t(record.size())));
  // Loading lays the frames out from index 0 whatever their indices were when saved; the five
  // older ones must come before the twenty newer ones.
  EXPECT_EQ(spu_cd_ring.read, 0u);
  EXPECT_EQ(spu_cd_ring.write, 25u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(int16_t(spu_cd_ring.frames[i]), int16_t(kCdAudioRingFrames - 15 + i));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(int16_t(spu_cd_ring.frames[5 + i]), 500 + i);
}

TEST_F(SpuTest, CdSectionRefusesBadRecordsAndKeepsTheRing) {
  const std::vector<int16_t> f = numbered(3, 7);
  spu_cd_audio_push(f.data(), 3);
  uint8_t too_many[8] = {0x21, 0x62, 0x05, 0x00};  // count 352801
  uint8_t disagrees[12] = {3, 0, 0, 0};            // count 3 in 12 bytes
  struct Case {
    const uint8_t* data;
    uint32_t size;
  } cases[] = {{too_many, 3}, {too_many, 8}, {disagrees, 12}, {nullptr, 4}};
  // In order: too short to hold the count, a count above the ring's capacity, a count of 3 that
  // needs 16 bytes but has 12, and no data at all. A refusal must come before the ring is changed.
  for (const Case& c : cases) EXPECT_FALSE(spu_cd_audio_load(c.data, c.size)) << c.size;
  EXPECT_EQ(counters().cd_count, 3);
  EXPECT_EQ(int16_t(spu_cd_ring.frames[spu_cd_ring.read]), 7);
}

TEST_F(SpuTest, AFullRingLoadsWithItsWriteIndexAtZero) {
  std::vector<uint8_t> record(4 + 4 * size_t(kCdAudioRingFrames));
  const uint32_t count = kCdAudioRingFrames;
  std::memcpy(record.data(), &count, 4);
  ASSERT_TRUE(spu_cd_audio_load(record.data(), uint32_t(record.size())));
  // A full ring's write index would be 352800, one past the end, so it has to wrap to 0. The
  // indices alone would then look like an empty ring; the count tells the two apart.
  EXPECT_EQ(spu_cd_ring.write, 0u);
  EXPECT_EQ(counters().cd_count, int32_t(kCdAudioRingFrames));
}

}  // namespace
