// The threaded renderer's statistics text, on the ring with fake callbacks:
// no context needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render_gl/render_gl.h"

namespace {

std::string stats_json() {
  char text[4096];
  const int n = gl_rt_stats_json(text, sizeof text);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, int(sizeof text));
  return std::string(text, size_t(n > 0 ? n : 0));
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// First in the file: nothing has started yet in this process.
TEST(ThreadedStats, BeforeAnyStartEverythingIsZero) {
  const std::string json = stats_json();
  EXPECT_EQ(json.rfind("\"active\":0,\"held\":0,", 0), 0u) << json;
  for (const char* zero :
       {"\"records\":0,", "\"bytes\":0,", "\"frames_produced\":0,", "\"frames_consumed\":0,", "\"presents\":0,",
        "\"presents_stale\":0,", "\"acquires\":0,", "\"releases\":0,", "\"oversize\":0,", "\"backpressure_waits\":0,",
        "\"backpressure_ms\":0.000,", "\"ring_full_waits\":0,", "\"ring_full_ms\":0.000,", "\"acquire_ms\":0.000,",
        "\"render_busy_ms\":0.000,", "\"render_idle_ms\":0.000,", "\"ring_high_water\":0,"})
    EXPECT_NE(json.find(zero), std::string::npos) << zero << " in " << json;
  EXPECT_NE(json.find("\"recent_acquires\":[],"), std::string::npos) << json;
  const std::string present_thread =
      "\"present_thread\":{\"active\":0,\"slots\":0,\"submits\":0,\"presents\":0,\"waits\":0,\"wait_ms\":0.000,"
      "\"swap_ms_avg\":0.000,\"swap_ms_max\":0.000,\"queued_high\":0}";
  EXPECT_TRUE(json.ends_with(present_thread)) << json;
  char alone[256];
  ASSERT_EQ(gl_present_thread_json(alone, sizeof alone), int(present_thread.size()));
  EXPECT_EQ(present_thread, alone);
}

void execute_nothing(void*, const RenderCommandHeader*, const void*) {}
void bind_nothing(void*, int) {}

// Of twenty acquisitions the sixteen newest are listed, newest first; a
// reason given as none is shown as "?".
TEST(ThreadedStats, ListsTheSixteenNewestAcquisitions) {
  static const char* const kNames[20] = {"n00", "n01", "n02", "n03", "n04", "n05", "n06", "n07", "n08", "n09",
                                         "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", nullptr};
  RenderRingConfig config;
  config.size = kRenderRingMinSize;
  config.max_frames = 2;
  config.execute = execute_nothing;
  config.bind_context = bind_nothing;
  ASSERT_EQ(gl_ring_start(&config), 1);
  for (const char* name : kNames) {
    gl_rt_acquire(name);
    gl_ring_end_frame();
    gl_rt_release();
  }
  const std::string json = stats_json();
  gl_ring_stop();
  EXPECT_NE(json.find("\"acquires\":20,\"releases\":20,"), std::string::npos) << json;
  EXPECT_EQ(count_of(json, "{\"frame\":"), 16) << json;
  const size_t list = json.find("\"recent_acquires\":[{\"frame\":19,");
  ASSERT_NE(list, std::string::npos) << json;
  EXPECT_NE(json.find("\"reason\":\"?\"}", list), std::string::npos);
  EXPECT_LT(json.find("\"reason\":\"n18\""), json.find("\"reason\":\"n04\""));
  EXPECT_EQ(json.find("\"reason\":\"n03\""), std::string::npos);
}

// A buffer that fills stops the text where it stands: the first step's
// count comes back and nothing is written past the end.
TEST(ThreadedStats, FullBufferEndsTheText) {
  char text[16];
  std::memset(text, 'x', sizeof text);
  const int n = gl_rt_stats_json(text, 12);
  EXPECT_GT(n, 12);
  EXPECT_EQ(text[11], '\0');
  EXPECT_EQ(text[12], 'x');
  EXPECT_EQ(std::string(text), "\"active\":0,");
}

}  // namespace
