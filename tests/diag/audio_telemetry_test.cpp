// Audio telemetry: the taps' loudness counts, the counters the events feed
// and the event ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/hooks/diagnostics.h"
#include "diag/audio_telemetry.h"

namespace {

// Known samples and events go in through the diag_audio calls, and the snapshot or the copied
// events are compared with hand-worked or separately counted results. The telemetry is shared by
// the whole process, so each test starts and ends with a reset. Tap rates outlive a reset, so a
// test that changes one must put it back itself. Taps count separately, and events take their
// stamps from the frame number and sample clock current when they are noted.
class AudioTelemetry : public testing::Test {
 protected:
  void SetUp() override { diag_audio_reset(); }
  void TearDown() override { diag_audio_reset(); }
  static AudioStatsSnapshot stats() {
    AudioStatsSnapshot s{};
    diag_audio_stats_get(&s);
    return s;
  }
};

TEST_F(AudioTelemetry, ATapCountsLoudnessPerFrame) {
  struct Case {
    std::vector<int16_t> frames;  // interleaved left, right
    uint64_t nonzero;
    uint64_t audible;
    int32_t peak;
  };
  // A frame is as loud as its louder side. It is nonzero above 0 and audible above 256, so 256
  // itself is not audible. In the fourth case the frames measure 257, 1 and 3, giving three
  // nonzero, one audible and a peak of 257. The peak of -32768 is 32768, which an int16_t cannot
  // hold.
  const Case cases[] = {
      {{-32768, 0}, 1, 1, 32768},
      {{256, -256}, 1, 0, 256},
      {{0, 0, 0, 0}, 0, 0, 0},
      {{0, 257, 1, 0, -2, 3}, 3, 1, 257},
      {{32767, -32767}, 1, 1, 32767},
  };
  for (const Case& c : cases) {
    diag_audio_reset();
    const uint32_t n = uint32_t(c.frames.size() / 2);
    diag_audio_tap_feed(1, c.frames.data(), n);
    const AudioStatsSnapshot s = stats();
    EXPECT_EQ(s.frames[1], n);
    EXPECT_EQ(s.nonzero[1], c.nonzero);
    EXPECT_EQ(s.audible[1], c.audible);
    EXPECT_EQ(s.peak[1], c.peak);
    EXPECT_EQ(diag_audio_tap_frames(1), n);
    EXPECT_EQ(s.frames[0], 0u);
  }
}

// Long feeds, counted against the per-frame rule, across lengths that end
// mid-group and runs past the point where the lane counts are widened.
TEST_F(AudioTelemetry, LongFeedsCountAsFrameByFrame) {
  // Values on both sides of the zero and 256 thresholds, and the extremes of int16_t.
  const int16_t edges[] = {0, 1, -1, 256, -256, 257, -257, 32767, -32767, -32768, 12000, -9000};
  uint32_t seed = 0x2545F491u;
  // The fixed seed makes a failure repeatable. The upper half of the state is returned because the
  // low bits of such a generator repeat after short periods.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  struct Case {
    uint32_t frames;
    int32_t loudest;  // samples are drawn within +-loudest, or from the edges when 0
  };
  // The odd lengths leave a remainder after any even-sized group, and 70003 is more than a 16-bit
  // count can hold. With samples no louder than 40, the 1031-frame case must count nothing as
  // audible.
  const Case cases[] = {{5, 0}, {7, 300}, {64, 0}, {1031, 40}, {20001, 0}, {70003, 32768}};
  for (const Case& c : cases) {
    diag_audio_reset();
    std::vector<int16_t> frames(2 * c.frames);
    for (int16_t& x : frames) {
      // For a loudest of 300 the draw is 0 to 599, shifted to -300 to 299. For 32768 it covers the
      // whole int16_t range.
      x = c.loudest == 0 ? edges[next() % std::size(edges)]
                         : int16_t(int32_t(next() % uint32_t(2 * c.loudest)) - c.loudest);
      if (next() % 5 == 0) x = 0;  // some silent frames and halves
    }
    // This is the right side of the last frame, so the peak is missed if the tail or the right
    // channel is skipped.
    if (c.loudest == 32768) frames[2 * (c.frames - 1) + 1] = -32768;  // the loudest in the tail
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = 0;
    for (uint32_t i = 0; i < c.frames; ++i) {
      // Magnitudes are taken in 32 bits so that -32768 becomes 32768.
      const int32_t m = std::max(std::abs(int32_t(frames[2 * i])), std::abs(int32_t(frames[2 * i + 1])));
      nonzero += m > 0;
      audible += m > 256;
      peak = std::max(peak, m);
    }
    // The whole run goes in as one feed, as splitting it would not exercise the long path.
    diag_audio_tap_feed(2, frames.data(), c.frames);
    const AudioStatsSnapshot s = stats();
    EXPECT_EQ(s.frames[2], c.frames) << c.frames;
    EXPECT_EQ(s.nonzero[2], nonzero) << c.frames;
    EXPECT_EQ(s.audible[2], audible) << c.frames;
    EXPECT_EQ(s.peak[2], peak) << c.frames;
  }
}

TEST_F(AudioTelemetry, FeedsWithoutFramesOrOutsideTheTapsCountNothing) {
  const int16_t frame[2] = {1000, 1000};
  // Two tap numbers out of range, then a null buffer and a zero frame count on a valid tap; none
  // may reach a counter.
  diag_audio_tap_feed(4, frame, 1);
  diag_audio_tap_feed(-1, frame, 1);
  diag_audio_tap_feed(0, nullptr, 1);
  diag_audio_tap_feed(0, frame, 0);
  const AudioStatsSnapshot s = stats();
  for (int tap = 0; tap < kAudioTapCount; ++tap) EXPECT_EQ(s.frames[tap], 0u);
  EXPECT_EQ(diag_audio_tap_frames(7), 0u);
}

TEST_F(AudioTelemetry, RatesDefaultAndSurviveAReset) {
  EXPECT_EQ(diag_audio_tap_rate(2), 44100);
  diag_audio_set_tap_rate(2, 48000);
  diag_audio_set_tap_rate(1, 0);   // ignored
  diag_audio_set_tap_rate(9, 22050);  // ignored
  diag_audio_reset();
  EXPECT_EQ(diag_audio_tap_rate(2), 48000);
  EXPECT_EQ(diag_audio_tap_rate(1), 44100);
  EXPECT_EQ(diag_audio_tap_rate(7), 44100);
  // The reset in TearDown keeps rates, so without this line later tests would see 48000.
  diag_audio_set_tap_rate(2, 44100);
}

TEST_F(AudioTelemetry, EventsFeedTheirCounters) {
  // Zero here stands for no render yet. The first render must replace it, or the minimum of 2000,
  // 500 and 900 would stay at 0 instead of reaching 500.
  EXPECT_EQ(stats().queue_low, 0);  // before any render
  diag_audio_event(kAudioEventRender, 735, 2000);
  diag_audio_event(kAudioEventRender, 735, 500);
  diag_audio_event(kAudioEventRender, 735, 900);
  diag_audio_event(kAudioEventSkip, 4000, 0);
  diag_audio_event(kAudioEventUnderrun, 0, 0);
  diag_audio_event(kAudioEventUnderrun, 100, 1);
  diag_audio_event(kAudioEventMute, 0, 2);
  diag_audio_event(kAudioEventUnmute, 1764, 0);
  // A register write has no counter checked here but still counts towards the total of nine.
  diag_audio_event(kAudioEventReg, 0x1F801D80, 0x3FFF);
  const AudioStatsSnapshot s = stats();
  EXPECT_EQ(s.render_calls, 3u);
  EXPECT_EQ(s.queue_high, 2000u);
  EXPECT_EQ(s.queue_low, 500);
  EXPECT_EQ(s.skips, 1u);
  EXPECT_EQ(s.underruns, 2u);
  EXPECT_EQ(s.mutes, 1u);
  EXPECT_EQ(s.unmutes, 1u);
  EXPECT_EQ(s.event_total, 9u);
  EXPECT_EQ(diag_audio_event_total(), 9u);
}

TEST_F(AudioTelemetry, EventsCarryTheSampleClockAndTheFrame) {
  const int16_t frames[6] = {};
  diag_audio_set_frame(41);
  // Three silent frames still move the sample clock, so the next event is stamped 3.
  diag_audio_tap_feed(0, frames, 3);
  diag_audio_event(kAudioEventCdPush, 588, 1200);
  diag_audio_set_frame(42);
  diag_audio_event(kAudioEventDmaRead, 16, 0x1000);
  AudioEvent out[8];
  ASSERT_EQ(diag_audio_events_copy(out, 8), 2u);
  EXPECT_EQ(out[0].sequence, 0u);
  EXPECT_EQ(out[0].sample_clock, 3u);
  EXPECT_EQ(out[0].frame, 41u);
  EXPECT_EQ(out[0].kind, kAudioEventCdPush);
  EXPECT_EQ(out[0].a, 588);
  EXPECT_EQ(out[0].b, 1200u);
  EXPECT_EQ(out[1].frame, 42u);
  EXPECT_EQ(diag_audio_events_copy(out, 0), 0u);
  EXPECT_STREQ(diag_audio_event_name(kAudioEventSinkDrop), "SINK_DROP");
  EXPECT_STREQ(diag_audio_event_name(kAudioEventReg), "REG");
  // This kind is recorded like the others but has no name, so it reads as "?", as kind 0 does.
  EXPECT_STREQ(diag_audio_event_name(kAudioEventDmaRead), "?");
  EXPECT_STREQ(diag_audio_event_name(0), "?");
  diag_audio_reset();
  EXPECT_EQ(diag_audio_event_total(), 0u);
  EXPECT_EQ(diag_audio_events_copy(out, 8), 0u);
}

TEST_F(AudioTelemetry, TheEventRingKeepsTheNewest) {
  // Sequences run from 0 to capacity + 4. A copy of two returns the newest two, older first:
  // capacity + 3, then capacity + 4.
  for (int32_t i = 0; i < int32_t(kAudioEventCapacity) + 5; ++i) diag_audio_event(kAudioEventReg, i, 0);
  AudioEvent out[2];
  ASSERT_EQ(diag_audio_events_copy(out, 2), 2u);
  EXPECT_EQ(out[0].sequence, kAudioEventCapacity + 3);
  EXPECT_EQ(out[1].a, int32_t(kAudioEventCapacity) + 4);
}

}  // namespace
