// Frame latency telemetry: the ring's stamps and the summary and per-frame
// JSON texts over a clock the test drives (one tick a microsecond).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag/frame_latency.h"

namespace {

// Drives the frame latency ring with hand-picked timestamps and compares the JSON it writes with
// exact text. A table of frames is replayed into a fresh ring, the ring is summarised into a local
// buffer, and one metric's object is cut out of that text for comparison. With one tick a
// microsecond, expected values are plain differences of the stamps. One test goes through the free
// diag_latency functions instead, which take no ring and read their own clock.
constexpr uint64_t kMicroseconds = 1000000;

// Zero can't serve as a time here, which is why the tests start their input clocks at 1 or later.
struct Frame {
  uint64_t input, paced, swap_begin, swap_end;  // 0 = not stamped
};

// Replays frames in order. A stamp has no frame argument and lands on the newest frame, so each
// frame's stamps must follow its own frame_begin and precede the next one.
std::unique_ptr<FrameLatencyRing> ring_of(const std::vector<Frame>& frames) {
  auto ring = std::make_unique<FrameLatencyRing>();
  for (const Frame& f : frames) {
    ring->frame_begin(f.input);
    if (f.paced) ring->stamp(kLatencyPaced, f.paced);
    if (f.swap_begin) ring->stamp(kLatencySwapBegin, f.swap_begin);
    if (f.swap_end) ring->stamp(kLatencySwapEnd, f.swap_end);
  }
  return ring;
}

// With n left at 0 the summary covers the frames held, as the two-frame test shows. The length
// check catches a text cut short or a returned length that disagrees with the terminator.
std::string summary(const FrameLatencyRing& ring, int32_t n = 0, uint64_t frequency = kMicroseconds) {
  char text[2048];
  const size_t length = ring.summary_json(text, sizeof text, n, frequency);
  EXPECT_EQ(length, std::string(text).size());
  return text;
}

// The object of one metric in a summary.
std::string metric(const std::string& text, const std::string& name) {
  const size_t at = text.find("\"" + name + "\":{");
  if (at == std::string::npos) return "";
  // The opening brace sits name.size() + 3 past the match: two quotes and a colon. The first
  // closing brace ends the object, which works because a metric holds no nested object.
  return text.substr(at + name.size() + 3, text.find('}', at) - at - name.size() - 3 + 1);
}

TEST(FrameLatency, SummaryOfTwoFrames) {
  // Worked values: the inputs are 16000 apart, giving one period for two frames. Input to swap end
  // is 700 and 900, mean 800; the swap itself takes 100 and 500, mean 300; input to paced is 500
  // and 300, mean 400. With two values, p50 reports the larger one.
  const auto ring = ring_of({{1000, 1500, 1600, 1700}, {17000, 17300, 17400, 17900}});
  const std::string text = summary(*ring);
  EXPECT_EQ(text.rfind("{\"backend\":\"\",\"present_mode\":0,\"frames\":2,", 0), 0u) << text;
  EXPECT_EQ(metric(text, "frame_period"),
            "{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,\"p95_us\":16000.0,\"n\":1}");
  EXPECT_EQ(metric(text, "input_to_swap"),
            "{\"mean_us\":800.0,\"min_us\":700.0,\"max_us\":900.0,\"p50_us\":900.0,\"p95_us\":900.0,\"n\":2}");
  EXPECT_EQ(metric(text, "swap_block"),
            "{\"mean_us\":300.0,\"min_us\":100.0,\"max_us\":500.0,\"p50_us\":500.0,\"p95_us\":500.0,\"n\":2}");
  EXPECT_EQ(metric(text, "input_to_paced"),
            "{\"mean_us\":400.0,\"min_us\":300.0,\"max_us\":500.0,\"p50_us\":500.0,\"p95_us\":500.0,\"n\":2}");
  EXPECT_EQ(text.back(), '}');
}

TEST(FrameLatency, ValuesNeedBothStampsInOrder) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    const char* metric;
    int values;
  };
  // A value is counted when both of its stamps exist and the later one isn't below the earlier;
  // otherwise it is dropped, not clamped or wrapped. The frame itself still counts in "frames",
  // and one missing swap leaves its input_to_paced value usable.
  const Case cases[] = {
      {"a frame never presented", {{1000, 1200, 0, 0}}, "input_to_swap", 0},
      {"a frame never presented still paced", {{1000, 1200, 0, 0}}, "input_to_paced", 1},
      {"swap end before its begin", {{1000, 0, 1500, 1400}}, "swap_block", 0},
      {"a clock that went backwards", {{5000, 0, 0, 0}, {4000, 0, 0, 0}}, "frame_period", 0},
      {"no frames", {}, "frame_period", 0},
  };
  for (const Case& c : cases) {
    const auto ring = ring_of(c.frames);
    const std::string text = summary(*ring);
    EXPECT_NE(text.find("\"frames\":" + std::to_string(c.frames.size()) + ","), std::string::npos) << c.name;
    const std::string m = metric(text, c.metric);
    EXPECT_NE(m.find("\"n\":" + std::to_string(c.values) + "}"), std::string::npos) << c.name << ": " << m;
    // A metric without values prints zeros, so n is what tells it from a real zero.
    if (c.values == 0) {
      EXPECT_EQ(m.rfind("{\"mean_us\":0.0,\"min_us\":0.0", 0), 0u) << c.name;
    }
  }
}

TEST(FrameLatency, WindowAndFrequency) {
  std::vector<Frame> frames;
  // Inputs run 1000 to 1400 in steps of 100, then 2500 to 3700 in steps of 300. The last three are
  // 3100, 3400 and 3700; the first of them takes its period from 2800, outside the window, so n is
  // 3 and not 2.
  for (uint64_t i = 0; i < 10; ++i) frames.push_back({1000 + i * (i < 5 ? 100 : 300), 0, 0, 0});
  const auto ring = ring_of(frames);
  // The last three frames, each with the period from the frame before it.
  EXPECT_EQ(metric(summary(*ring, 3), "frame_period").substr(0, 17), "{\"mean_us\":300.0,");
  EXPECT_NE(metric(summary(*ring, 3), "frame_period").find("\"n\":3}"), std::string::npos);
  // 2 MHz: 300 ticks are 150 us; a frequency of 0 multiplies by a million.
  EXPECT_EQ(metric(summary(*ring, 3, 2000000), "frame_period").substr(0, 17), "{\"mean_us\":150.0,");
  EXPECT_EQ(metric(summary(*ring, 3, 0), "frame_period").substr(0, 22), "{\"mean_us\":300000000.0");
}

TEST(FrameLatency, OverwrittenFramesAreSkipped) {
  FrameLatencyRing ring;
  // Ten frames more than fit push out sequences 0 to 9, leaving 10 as the oldest.
  for (uint64_t i = 0; i < kFrameLatencyCapacity + 10; ++i) ring.frame_begin(1 + i * 10);
  FrameLatencyRecord r{};
  EXPECT_FALSE(ring.get(9, r));
  ASSERT_TRUE(ring.get(10, r));
  EXPECT_EQ(r.sequence, 10u);
  // Asking for 5000 is cut to the frames still held. The oldest of them has lost its predecessor,
  // so there is one period fewer than frames: 4095.
  const std::string text = summary(ring, 5000);
  EXPECT_NE(metric(text, "frame_period").find("\"n\":4095}"), std::string::npos) << metric(text, "frame_period");
}

TEST(FrameLatency, StampsGoToTheNewestFrame) {
  FrameLatencyRing ring;
  ring.stamp(kLatencyPaced, 5);  // no frame yet
  ring.restamp_input(5);
  EXPECT_EQ(ring.total(), 0u);
  ring.frame_begin(100);
  ring.stamp(0, 1);  // not a stamp point
  ring.stamp(4, 1);
  // Replaces the input time of the open frame, 100 becoming 150, without starting a new frame.
  ring.restamp_input(150);
  ring.stamp(kLatencyPaced, 200);
  ring.stamp(kLatencySwapBegin, 300);
  ring.stamp(kLatencySwapEnd, 400);
  FrameLatencyRecord r{};
  ASSERT_TRUE(ring.get(0, r));
  EXPECT_EQ(r.input, 150u);
  EXPECT_EQ(r.paced, 200u);
  EXPECT_EQ(r.swap_begin, 300u);
  EXPECT_EQ(r.swap_end, 400u);
}

TEST(FrameLatency, BackendNameAndPresentMode) {
  FrameLatencyRing ring;
  // The name is cut to its first 15 characters, while a null name below becomes an empty one.
  ring.set_backend("twenty-characters-ab");
  ring.set_present_mode(2);
  EXPECT_EQ(summary(ring).rfind("{\"backend\":\"twenty-characte\",\"present_mode\":2,\"frames\":0,", 0), 0u);
  ring.set_backend(nullptr);
  EXPECT_EQ(summary(ring).rfind("{\"backend\":\"\",", 0), 0u);
}

TEST(FrameLatency, SwapStampsReachTheRing) {
  diag_latency_frame_begin();
  diag_latency_stamp(kLatencySwapBegin);
  diag_latency_stamp(kLatencySwapEnd);
  char text[2048];
  // These calls share one ring for the whole process, so a window of 1 keeps frames from elsewhere
  // out of the counts.
  diag_latency_summary_json(text, sizeof text, 1);
  EXPECT_NE(metric(text, "swap_block").find("\"n\":1}"), std::string::npos) << text;
  EXPECT_NE(metric(text, "input_to_swap").find("\"n\":1}"), std::string::npos) << text;
}

TEST(FrameLatency, FramesListIsRelativeToTheFirstInput) {
  const auto ring = ring_of({{1000, 1500, 1600, 1700}, {17000, 0, 0, 0}});
  char text[1024];
  ring->frames_json(text, sizeof text, 0, kMicroseconds);
  EXPECT_STREQ(text,
               "[{\"f\":0,\"input\":0.0,\"paced\":500.0,\"swap_begin\":600.0,\"swap_end\":700.0},"
               "{\"f\":1,\"input\":16000.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
  // Listing one frame moves the zero point to that frame's own input, 17000, while "f" keeps its
  // sequence number 1. A missing stamp prints as -1.0.
  ring->frames_json(text, sizeof text, 1, kMicroseconds);
  EXPECT_STREQ(text, "[{\"f\":1,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST(FrameLatency, FramesListStopsBeforeTheBufferEnds) {
  std::vector<Frame> frames(100, Frame{1000, 2000, 3000, 4000});
  const auto ring = ring_of(frames);
  // An entry here takes about 73 characters, so 100 frames need some 7300 and none of these sizes
  // holds the list. Whatever fits must still be terminated inside the buffer.
  for (size_t size : {size_t(1), size_t(64), size_t(300), size_t(1000)}) {
    std::vector<char> text(size, 'x');
    const size_t length = ring->frames_json(text.data(), size, 100, kMicroseconds);
    ASSERT_LT(length, size);
    EXPECT_EQ(text[length], '\0');
    // The closing bracket is required from 128 bytes up. At size 1 the length is 0, and
    // text[length - 1] would read before the buffer.
    if (size >= 128) {
      EXPECT_EQ(text[length - 1], ']') << size;
    }
  }
}

}  // namespace
