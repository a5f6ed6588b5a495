// The audio pump without a stream: fade-in counts, master volume, draining,
// discarding, the reset request, the sample-event hook and the output gate.
#include <cmath>

#include "devices/spu/audio_output.h"
#include "spu_fixture.h"

namespace {

// Mode, volume and fade are global and outlast a test, so each test starts from normal mode, full
// volume and no fade.
class SpuAudioPumpTest : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    audio_mode = kAudioNormal;
    audio_set_master_volume(100);
    audio_pump_start_fade(0);
  }
};

// The gain of a frame is 1 minus the fade frames left over 1764. The count carries over between
// calls: 1764, then 1029, then 294 are left as each batch of 735 begins.
TEST_F(SpuAudioPumpTest, FadeInRampsAcrossBatches) {
  audio_pump_start_fade(kAudioFadeFrames);
  std::vector<int16_t> batch(2 * 735, 10000);
  audio_pump_shape(batch.data(), 735);
  EXPECT_EQ(batch[0], 0);
  EXPECT_EQ(batch[1], 0);
  EXPECT_EQ(batch[2 * 734], int16_t(10000.0f * (1.0f - 1030.0f / 1764.0f))) << "734 / 1764 of the way";
  // Shaping works in place, so the batch is refilled to full level before each call.
  std::fill(batch.begin(), batch.end(), int16_t(10000));
  audio_pump_shape(batch.data(), 735);
  EXPECT_EQ(batch[0], int16_t(10000.0f * (1.0f - 1029.0f / 1764.0f))) << "1029 frames of fade were left";
  std::fill(batch.begin(), batch.end(), int16_t(10000));
  audio_pump_shape(batch.data(), 735);  // 294 frames of fade left
  // One fade frame is left here, giving about 9994; the frame after it is the first at full level.
  EXPECT_LT(batch[2 * 293], 10000);
  EXPECT_EQ(batch[2 * 294], 10000);
}

TEST_F(SpuAudioPumpTest, MasterVolumeScalesAndClamps) {
  struct Case {
    int32_t set, add, expected_percent;
    int16_t expected_sample;
  } cases[] = {{50, 0, 50, 5000}, {0, 0, 0, 0}, {90, 25, 100, 10000}, {10, -25, 0, 0}, {-5, 0, 0, 0}, {150, 0, 100, 10000}};
  for (const Case& c : cases) {
    // Both calls clamp to 0..100: 90 + 25 stops at 100 and 10 - 25 at 0. The negative right sample
    // shows that scaling is symmetric around zero.
    audio_set_master_volume(c.set);
    audio_add_master_volume(c.add);
    EXPECT_EQ(audio_master_volume(), c.expected_percent);
    int16_t frame[2] = {10000, -10000};
    audio_pump_shape(frame, 1);
    EXPECT_EQ(frame[0], c.expected_sample) << c.set << " " << c.add;
    EXPECT_EQ(frame[1], -c.expected_sample);
  }
}

TEST_F(SpuAudioPumpTest, WithoutAStreamThePumpStillDrainsTheRing) {
  samples(5000);
  audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0);
  // Frames drained with argument 0 are not counted as discarded, unlike those drained with 1.
  EXPECT_EQ(audio_pump_discarded(), 0u);
}

TEST_F(SpuAudioPumpTest, DiscardingCountsEveryFrame) {
  // The discard count runs on from earlier tests, so only its growth is compared.
  const uint64_t before = audio_pump_discarded();
  samples(5000);
  audio_pump(1);
  EXPECT_EQ(audio_pump_discarded() - before, 5000u) << "2952 dropped and 2048 popped";
  EXPECT_EQ(spu_output_available(), 0);
}

TEST_F(SpuAudioPumpTest, ResetRequestEmptiesTheRingOnce) {
  samples(100);
  audio_pump_request_reset();
  // The clock moves without a catch-up, so these ten samples are still unmixed when the pump is
  // called.
  psx_scheduler.cycle += 768 * 10;  // mixed by the pump's catch-up, then emptied
  audio_pump(0);
  EXPECT_EQ(spu_output_available(), 0);
  // The ring takes new samples after the reset, and they stay queued because no pump follows.
  samples(10);
  EXPECT_EQ(spu_output_available(), 10);
}

TEST_F(SpuAudioPumpTest, MutedModeStopsTheHookAndTheQueue) {
  spu_set_output_gate(audio_output_gate);
  audio_mode = kAudioMuted;
  EXPECT_NE(audio_output_gate(), 0);
  samples(10);
  EXPECT_EQ(spu_output_available(), 0) << "the gate stops queueing";
  audio_mode = kAudioNormal;
  EXPECT_EQ(audio_output_gate(), 0);
  // Queues ten samples while the gate is open, so a muted hook that drained the ring would be
  // noticed.
  samples(10);
  audio_mode = kAudioMuted;
  audio_sample_event_hook();
  EXPECT_EQ(spu_output_available(), 10) << "muted, the hook does nothing";
  audio_mode = kAudioFastForward;
  const uint64_t before = audio_pump_discarded();
  audio_sample_event_hook();
  EXPECT_EQ(audio_pump_discarded() - before, 10u) << "fast forward discards";
  // The gate is removed again so that it cannot stop queueing in a later test.
  spu_set_output_gate(nullptr);
}

TEST_F(SpuAudioPumpTest, PullWithoutABridgeWritesSilence) {
  uint8_t buffer[64];
  // The nonzero fill makes a byte the callback left unwritten show up.
  std::fill(std::begin(buffer), std::end(buffer), uint8_t(0xAA));
  audio_pull_callback(nullptr, buffer, 64);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);
}

}  // namespace
