// The audio output on SDL's dummy driver: the stream opens, SDL's audio
// thread pulls the bridge, and 10 seconds of guest time play without an
// underrun when the emulation keeps up with the device.
#include <SDL3/SDL.h>

#include <cstdlib>

#include "devices/spu/audio_output.h"
#include "spu_fixture.h"

namespace {

constexpr uint64_t kFrameCycles = 564480;  // one NTSC frame: 735 samples

class SpuAudioStreamTest : public SpuTest {
 protected:
  void SetUp() override {
    SpuTest::SetUp();
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    const AudioStreamSpec spec{48000, 0x8010, 2, 1024, audio_pull_callback, nullptr};
    AudioStreamSpec obtained{};
    device = audio_stream_open(&spec, &obtained);
    ASSERT_NE(device, 0u) << SDL_GetError();
    EXPECT_EQ(obtained.rate, 48000);
    EXPECT_EQ(obtained.pull, nullptr);
    EXPECT_EQ(audio_stream_open(&spec, nullptr), 0u) << "one stream at a time";
    const AudioBridgeConfig config{2,   44100.0, double(obtained.rate), 32,  512, 180.0, 280.0,
                                   0.02, 0.0,    0.005,                 75.0, 0.75, 1.0};
    ASSERT_EQ(audio_bridge_setup(&config), 0);
  }
  void TearDown() override {
    audio_bridge_teardown();
    audio_stream_close();
    SDL_Quit();
  }
  uint32_t device = 0;
};

TEST_F(SpuAudioStreamTest, PumpDeliversAtMost2048FramesAndDropsTheRest) {
  samples(5000);
  audio_pump(0);
  AudioBridgeStats stats;
  double fill;
  audio_bridge_snapshot(&stats, &fill);
  EXPECT_EQ(stats.frames_pushed, 2048u);
  EXPECT_EQ(spu_output_available(), 0);
}

TEST_F(SpuAudioStreamTest, TenSecondsOfGuestTimePlayWithoutUnderruns) {
  reg(kRegControl, kCntEnable);
  ASSERT_EQ(audio_stream_resume(device), 0);
  for (int frame = 0; frame < 600; ++frame) {
    psx_scheduler.cycle += kFrameCycles;
    audio_pump(0);
    // Run ahead of the device only as far as the target fill, as the
    // frame pacing of the shell would.
    for (double fill = 1000; fill > 180.0;) {
      AudioBridgeStats stats;
      audio_bridge_snapshot(&stats, &fill);
      if (fill > 180.0) SDL_Delay(1);
    }
  }
  AudioBridgeStats stats;
  double fill;
  audio_bridge_snapshot(&stats, &fill);
  EXPECT_EQ(stats.frames_pushed, 600u * 735u);
  EXPECT_GT(stats.frames_pulled, 9u * 48000u) << "the audio thread pulled the stream";
  EXPECT_EQ(stats.underrun_frames, 0u);
  EXPECT_EQ(stats.overflow_drops, 0u);
}

}  // namespace
