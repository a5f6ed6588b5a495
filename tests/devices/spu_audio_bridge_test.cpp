// The audio bridge: configuration checks, capacity, overflow and underrun,
// the resampler on a sine, and the control loop's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "devices/spu/audio_bridge.h"

namespace {

// The configuration main builds, with a 48000 Hz device.
AudioBridgeConfig main_config() {
  return {2, 44100.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0};
}

// Owns one initialised bridge for the length of a test. Lengths are in stereo frames, so the
// buffers hold two samples for each frame.
struct Bridge {
  AudioBridge b{};
  explicit Bridge(const AudioBridgeConfig& c = main_config()) { EXPECT_EQ(audio_bridge_init(&b, &c), 0); }
  ~Bridge() { audio_bridge_free(&b); }
  void push_silence(uint32_t n) {
    std::vector<int16_t> f(2 * size_t(n));
    audio_bridge_push(&b, f.data(), n);
  }
  std::vector<int16_t> pull(uint32_t n) {
    std::vector<int16_t> out(2 * size_t(n));
    audio_bridge_pull(&b, out.data(), n);
    return out;
  }
};

// Each case breaks one field of a valid configuration, so the code returned can only come from
// that field's check. The table must still be null after a refusal, which is why these bridges are
// not freed.
TEST(SpuAudioBridge, InitRefusesBadConfigurations) {
  struct Case {
    const char* what;
    void (*change)(AudioBridgeConfig&);
    int32_t expected;
  } cases[] = {
      {"3 channels", [](AudioBridgeConfig& c) { c.channels = 3; }, 2},
      {"31 taps", [](AudioBridgeConfig& c) { c.taps = 31; }, 3},
      {"2 taps", [](AudioBridgeConfig& c) { c.taps = 2; }, 3},
      {"8 phases", [](AudioBridgeConfig& c) { c.phases = 8; }, 4},
      {"input rate 0", [](AudioBridgeConfig& c) { c.input_rate = 0; }, 5},
      {"output rate -1", [](AudioBridgeConfig& c) { c.output_rate = -1; }, 5},
  };
  for (const Case& c : cases) {
    AudioBridgeConfig config = main_config();
    c.change(config);
    AudioBridge b{};
    EXPECT_EQ(audio_bridge_init(&b, &config), c.expected) << c.what;
    EXPECT_EQ(b.table, nullptr) << c.what;
  }
  // A null bridge and a null configuration share code 1.
  const AudioBridgeConfig config = main_config();
  AudioBridge b{};
  EXPECT_EQ(audio_bridge_init(nullptr, &config), 1);
  EXPECT_EQ(audio_bridge_init(&b, nullptr), 1);
}

TEST(SpuAudioBridge, CapacityAndFilterRows) {
  Bridge br;
  // 280 ms at 44100 Hz is 12348 frames; the ring holds 34 more.
  EXPECT_EQ(br.b.capacity, 12382u);
  // The step is the input frames consumed per output frame, here 0.91875.
  EXPECT_DOUBLE_EQ(br.b.step, 44100.0 / 48000.0);
  // The table holds one row of 32 coefficients per phase. Each row must sum to 1, or the level of
  // a constant signal would change with the fractional read position.
  for (int32_t p = 0; p < 512; ++p) {
    double sum = 0;
    for (int32_t t = 0; t < 32; ++t) sum += br.b.table[p * 32 + t];
    EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
  }
  AudioBridgeConfig defaults;
  audio_bridge_default_config(&defaults);
  EXPECT_EQ(defaults.taps, 32);
  EXPECT_DOUBLE_EQ(defaults.input_rate, 48000.0);
}

TEST(SpuAudioBridge, PullBeforeAnyPushIsSilentWithoutUnderruns) {
  Bridge br;
  // Silence before the start counts as pulled frames but not as underrun, so the underrun count
  // tells only of playback that ran dry.
  for (int16_t s : br.pull(1000)) EXPECT_EQ(s, 0);
  AudioBridgeStats st;
  audio_bridge_stats(&br.b, &st);
  EXPECT_EQ(st.underrun_frames, 0u);
  EXPECT_EQ(st.frames_pulled, 1000u);
}

TEST(SpuAudioBridge, PushingMoreThanTheCapacityKeepsTheNewestCapacityMinusOne) {
  Bridge br;
  br.push_silence(20000);
  EXPECT_DOUBLE_EQ(double(br.b.written) - br.b.read_position, double(br.b.capacity - 1));
  AudioBridgeStats st;
  audio_bridge_stats(&br.b, &st);
  // The read position starts at half_taps - 1 = 15, leaving the filter its earlier taps. Keeping
  // 12381 of 20000 frames moves it to 7619, and the drops are the distance moved: 7619 - 15 =
  // 7604.
  EXPECT_EQ(st.overflow_drops, 20000u - (br.b.capacity - 1) - uint64_t(br.b.half_taps - 1));
  EXPECT_EQ(st.frames_pushed, 20000u);
}

// A 1 kHz sine at 44100 Hz comes out at 48000 Hz with its level and its period.
TEST(SpuAudioBridge, ResamplesASineKeepingLevelAndFrequency) {
  Bridge br;
  const double pi = std::numbers::pi;
  std::vector<int16_t> in(2 * 44100);
  for (int i = 0; i < 44100; ++i) in[2 * i] = in[2 * i + 1] = int16_t(lrint(16000 * std::sin(2 * pi * 1000 * i / 44100)));
  // One second is far more than the ring holds, so the newest 12381 frames remain. The two pulls
  // below take about 9600 * 0.91875 = 8820 of them, which leaves enough to avoid an underrun.
  audio_bridge_push(&br.b, in.data(), 44100);
  br.pull(4800);  // fades in
  const std::vector<int16_t> out = br.pull(4800);
  double sq = 0;
  int rising = 0;
  for (int i = 0; i < 4800; ++i) {
    sq += double(out[2 * i]) * out[2 * i];
    // Counts the upward zero crossings, one per period; the test of i keeps the first frame from
    // looking at index -1.
    if (i && out[2 * (i - 1)] < 0 && out[2 * i] >= 0) ++rising;
    EXPECT_EQ(out[2 * i], out[2 * i + 1]);
  }
  EXPECT_NEAR(std::sqrt(sq / 4800), 16000 / std::sqrt(2.0), 16000 * 0.01);
  EXPECT_NEAR(rising, 100, 1) << "100 ms of 1 kHz (the ratio steers by at most 0.5 %)";
}

TEST(SpuAudioBridge, WithinTheDeadBandTheRatioStaysInputOverOutput) {
  Bridge br;
  // 180 ms at 44100 Hz is 7938 frames, and the 15 extra lie before the starting read position, so
  // they do not count towards the fill.
  br.push_silence(7938 + 15);  // a fill of exactly 180 ms
  br.pull(1);
  EXPECT_EQ(br.b.started, 1);
  EXPECT_EQ(br.b.correction, 0.0);
  EXPECT_DOUBLE_EQ(br.b.step, 44100.0 / 48000.0);
}

// Far off the target in either direction the correction slews at most 0.0075
// per second and never passes 0.5 %.
TEST(SpuAudioBridge, CorrectionIsBoundedAndSlewLimited) {
  for (int direction : {1, -1}) {
    Bridge br;
    // The bridge has to start before it can be steered, so the low direction also begins with a
    // full enough ring.
    br.push_silence(12000);  // 272 ms: started, above the target
    double previous = 0, largest = 0;
    for (int i = 0; i < 2000; ++i) {
      // Keep the fill far above (or, once started, far below) the target.
      const double fill = audio_bridge_fill_ms(&br.b);
      if (direction > 0 && fill < 260) br.push_silence(2000);
      // 441 input frames are 10 ms, about what one pull of 480 output frames takes. Nothing is
      // pushed in this direction, so the fill stays low after the jump.
      if (direction < 0 && fill > 20) br.b.read_position = double(br.b.written) - 441;
      br.pull(480);  // 10 ms
      const double c = br.b.correction;
      // The limit is 0.000075 per 10 ms pull, so going from 0 to 0.005 takes at least 67 of the
      // 2000 pulls. The small addend allows for floating-point rounding.
      EXPECT_LE(std::fabs(c - previous), 0.0075 * 0.010 + 1e-12) << i;
      EXPECT_LE(std::fabs(c), 0.005 + 1e-12) << i;
      EXPECT_DOUBLE_EQ(br.b.step, (1 + c) * 44100.0 / 48000.0);
      previous = c;
      largest = std::fmax(largest, std::fabs(c));
    }
    EXPECT_DOUBLE_EQ(largest, 0.005) << "the correction reaches its limit";
    // Too full gives a positive correction, which enlarges the step and drains the ring faster;
    // too empty gives a negative one.
    EXPECT_EQ(previous > 0, direction > 0);
  }
}

TEST(SpuAudioBridge, UnderrunHoldsAndFadesTheLastSample) {
  Bridge br;
  // 8000 frames less the 15 before the read position are just over 181 ms, enough to start
  // playback.
  std::vector<int16_t> in(2 * 8000, 10000);
  audio_bridge_push(&br.b, in.data(), 8000);
  std::vector<int16_t> out = br.pull(7000);
  EXPECT_NEAR(out[2 * 6999], 10000, 1);
  AudioBridgeStats st;
  audio_bridge_stats(&br.b, &st);
  EXPECT_EQ(st.underrun_frames, 0u);
  // 2000 output frames would need about 1837 input frames, so the input runs out during this pull.
  out = br.pull(2000);  // about 1600 frames of input are left
  audio_bridge_stats(&br.b, &st);
  EXPECT_GT(st.underrun_frames, 0u);
  EXPECT_EQ(out[2 * 1999], 0) << "faded out within 3 ms";
  for (int i = 1; i < 2000; ++i) EXPECT_LE(out[2 * i], out[2 * (i - 1)] + 1) << "no click: the level only falls";
}

}  // namespace
