/*
 * Checks the shell's debug recorders: the stack-depth log and its JSON text, the rings that hold
 * present decisions and load transitions, and the small helpers behind debug keys and numeric
 * variables. The program's own rings last as long as the process, so a test first reads how many
 * entries were written and finds its own from that number. Tests that change the frame counter or
 * the widescreen mode put them back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/exec/exec.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "shell/debug_rings.h"
#include "shell/shell.h"
#include "tests/platform/scratch.h"

namespace {

// The returned length may be larger than the buffer, so the text is cut to what can have been
// written, one byte less than the buffer for the terminator. A length of 0 is treated apart
// because 0 - 1 would wrap round.
std::string json_of(const StackDepthLog& log, std::size_t length = 65536) {
  std::string text(length, '\0');
  const int needed = log.json(text.data(), length);
  text.resize(std::min<std::size_t>(static_cast<std::size_t>(needed), length > 0 ? length - 1 : 0));
  return text;
}

TEST(StackDepthLog, EmptyLog) {
  const StackDepthLog log;
  EXPECT_EQ(json_of(log), "{\"now\":{\"f\":0,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,\"samples\":[]}");
}

TEST(StackDepthLog, EveryStrideFrameAndEveryNewPeak) {
  StackDepthLog log;
  // A sample is stored when its frame is a multiple of 128 or its depth exceeds every earlier one.
  // Frames 2 and 130 are neither, so three of the five are listed, while "now" still follows the
  // last call.
  log.record(1, 10);    // new peak
  log.record(2, 8);
  log.record(128, 7);   // stride frame
  log.record(129, 12);  // new peak
  log.record(130, 11);
  EXPECT_EQ(json_of(log),
            "{\"now\":{\"f\":130,\"kb\":11},\"max_kb\":12,\"stride\":128,\"count\":3,\"samples\":["
            "{\"f\":1,\"kb\":10},{\"f\":128,\"kb\":7},{\"f\":129,\"kb\":12}]}");
}

TEST(StackDepthLog, KeepsTheLatest512OldestFirst) {
  StackDepthLog log;
  // Of 600 stride frames the first 88 are overwritten: the oldest left is 88 * 128 = 11264 and the
  // newest 599 * 128 = 76672.
  for (uint32_t n = 0; n < 600; ++n) log.record(n * 128, 1);
  const std::string text = json_of(log);
  EXPECT_NE(text.find("\"count\":512,\"samples\":[{\"f\":11264,\"kb\":1},{\"f\":11392,"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 20), "{\"f\":76672,\"kb\":1}]}");
}

TEST(StackDepthLog, StopsListingWhenRoomRunsShort) {
  StackDepthLog log;
  for (uint32_t n = 0; n < 10; ++n) log.record(n * 128, 1);
  const std::string header = "{\"now\":{\"f\":1152,\"kb\":1},\"max_kb\":1,\"stride\":128,\"count\":10,\"samples\":[";
  // After the first sample fewer than 48 bytes are left: one sample listed.
  const std::size_t length = header.size() + 60;
  char buffer[512];
  const int needed = log.json(buffer, length);
  // The header still counts all 10 samples although one is listed, and room is kept for the
  // closing brackets, so the shortened text stays valid JSON.
  EXPECT_EQ(std::string(buffer), header + "{\"f\":0,\"kb\":1}]}");
  // When the list is cut short, the result is the length of the text written and not that of the
  // full list.
  EXPECT_EQ(needed, static_cast<int>(std::string(buffer).size()));
  // A buffer too small for the header still reports the length it needs.
  EXPECT_EQ(log.json(nullptr, 0), static_cast<int>(header.size() + 2));
}

TEST(StackDepthLog, MeasuresTheCallingThread) {
  shell_stack_sample(256);
  char buffer[4096];
  shell_stack_samples_json(buffer, sizeof buffer);
  const std::string text = buffer;
  EXPECT_EQ(text.rfind("{\"now\":{\"f\":256,\"kb\":", 0), 0u) << text;
  // A depth of 0 would mean that the stack of this thread was not measured.
  EXPECT_EQ(text.find("\"kb\":0}"), std::string::npos) << text;
}

TEST(EntryRingTest, ReadsByWriteCount) {
  EntryRing<PresentRingEntry, 4096> ring;
  PresentRingEntry entry{};
  EXPECT_FALSE(ring.get(0, entry));
  // Entries are addressed by how many writes came before them, not by slot. After 5000 writes into
  // 4096 slots the oldest still readable is 5000 - 4096 = 904; number 903 has been overwritten and
  // number 5000 is not yet written.
  for (uint32_t n = 0; n < 5000; ++n) {
    entry.frame = n;
    ring.record(entry);
  }
  const uint64_t count = ring.count();
  EXPECT_EQ(count, 5000u);
  EXPECT_FALSE(ring.get(count, entry));
  ASSERT_TRUE(ring.get(count - 4096, entry));
  EXPECT_EQ(entry.frame, 904u);
  EXPECT_FALSE(ring.get(count - 4097, entry));
  ASSERT_TRUE(ring.get(count - 1, entry));
  EXPECT_EQ(entry.frame, 4999u);
}

TEST(EntryRingTest, ProgramRingsCopyEntriesWhole) {
  // Other tests may have written to this ring already, so the count taken now is the number the
  // next entry will get.
  const uint64_t before = shell_load_transition_count();
  const LoadTransitionEntry written{77, 1234, 0xFFFF, 1, 1, 0};
  shell_load_transition_ring().record(written);
  LoadTransitionEntry read{};
  ASSERT_EQ(shell_load_transition_get(before, &read), 1);
  EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
  EXPECT_EQ(shell_load_transition_get(before + 1, &read), 0);
  EXPECT_EQ(shell_load_transition_get(before, nullptr), 0);

  const uint64_t presents = shell_present_ring_count();
  PresentRingEntry present{};
  present.frame = 9;
  present.kind = 3;
  shell_present_ring().record(present);
  PresentRingEntry copy{};
  ASSERT_EQ(shell_present_ring_get(presents, &copy), 1);
  EXPECT_EQ(copy.frame, 9u);
  EXPECT_EQ(copy.kind, 3);
  EXPECT_EQ(shell_present_ring_count(), presents + 1);
}

TEST(EntryRingTest, PresentDecisionTakesTheHostFrameAndCanBeAmended) {
  // This counter value needs more than 32 bits, while the entry stores 32.
  shell_frame_counter = 0x1'00000007;
  const uint64_t n = shell_present_ring_count();
  PresentRingEntry* pushed = shell_present_ring_push(3, 320, 240, 368);
  // The returned pointer leads into the ring itself, so a detail learned after the push can still
  // be added to the record.
  pushed->wide_fallback = 1;
  PresentRingEntry entry{};
  ASSERT_EQ(shell_present_ring_get(n, &entry), 1);
  EXPECT_EQ(entry.frame, 7u);  // the low 32 bits
  EXPECT_EQ(entry.width, 320);
  EXPECT_EQ(entry.lines, 240);
  EXPECT_EQ(entry.presented_width, 368);
  EXPECT_EQ(entry.kind, 3);
  EXPECT_EQ(entry.wide_fallback, 1);
  EXPECT_EQ(entry.is_2d, 0);
  shell_frame_counter = 0;
}

// The widescreen part of a present record: frames since the value hook's
// stamp saturate to 0x7FFFFFFF, the two counters to 0xFFFF, a negative
// native-wide width is stored as 0.
TEST(EntryRingTest, PresentRecordCopiesTheWidescreenStatus) {
  struct Case {
    uint64_t frame;
    uint32_t remember_frame;
    int32_t nw_extra;
    uint32_t gte_verts, spill_prims;
    int32_t gameplay, is_2d, coverage_recent;
    int32_t since;
    uint16_t extra, verts, spills;
  };
  // The first row gives 1000 - 990 = 10 frames. In the third the stamp lies ahead of the frame and
  // the difference stays negative, 5 - 9 = -4. There 65535 also just fits its counter, while 70000
  // is held at 0xFFFF.
  const Case cases[] = {
      {1000, 990, 106, 300, 4, 1, 0, 1, 10, 106, 300, 4},
      {1000, 0, 0, 0, 0, 0, 1, 0, 1000, 0, 0, 0},
      {5, 9, -20, 70000, 65535, 1, 1, 0, -4, 0, 0xFFFF, 0xFFFF},
      {0x1'0000'0005, 3, 70000, 65536, 1, 0, 0, 1, 0x7FFFFFFF, 0xFFFF, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    WsStatus status{};
    status.frame = c.frame;
    status.remember_frame = c.remember_frame;
    status.nw_extra = c.nw_extra;
    status.proj_count_prev = c.gte_verts;
    status.spill_count_prev = c.spill_prims;
    status.gameplay = c.gameplay;
    status.is_2d = c.is_2d;
    status.coverage_recent = c.coverage_recent;
    PresentRingEntry entry{};
    shell_present_ring_fill_ws(&entry, status);
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(entry.frame, uint32_t(c.frame));
    EXPECT_EQ(entry.frames_since_stamp, c.since);
    EXPECT_EQ(entry.wide_extra, c.extra);
    EXPECT_EQ(entry.ws_counters[0], c.verts);
    EXPECT_EQ(entry.ws_counters[1], c.spills);
    EXPECT_EQ(entry.gameplay, c.gameplay);
    EXPECT_EQ(entry.is_2d, c.is_2d);
    EXPECT_EQ(entry.ws_flag, c.coverage_recent);
  }
}

// A native-wide 16:9 frame of a 320-wide display pushed by the frame step:
// the record holds what the engine reports (twice the 53-column extension).
TEST(EntryRingTest, PresentDecisionRecordsTheEngineState) {
  gpu_select_renderer(0);
  gpu_init();
  gpu_gp1_write(0x08000001);  // 320 wide
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  shell_frame_counter = 40;
  const uint64_t n = shell_present_ring_count();
  // The presented width of 426 is the 320 columns plus 53 on each side.
  shell_present_ring_push(3, 320, 240, 426);
  PresentRingEntry entry{};
  ASSERT_EQ(shell_present_ring_get(n, &entry), 1);
  EXPECT_EQ(entry.frame, 40u);
  EXPECT_EQ(entry.wide_extra, 106);
  EXPECT_EQ(entry.is_2d, 0);
  EXPECT_EQ(entry.frames_since_stamp, 0x7FFFFFFF);  // the value hook never stored one
  EXPECT_EQ(entry.ws_flag, 0);
  // Each push reads the stamp afresh, so the second record gives 40 - 37 = 3.
  gpu_ws_note_remember_frame(37);
  shell_present_ring_push(3, 320, 240, 426);
  ASSERT_EQ(shell_present_ring_get(n + 1, &entry), 1);
  EXPECT_EQ(entry.frames_since_stamp, 3);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
  gpu_ws_set_full_2d(0);
  shell_frame_counter = 0;
}

TEST(DebugProviders, DebugKeyIsUnavailable) {
  char buffer[64] = "x";
  EXPECT_EQ(shell_debug_key(nullptr, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "unavailable (debug tools not built)");
  // Eight bytes hold seven characters and the terminator: the text is cut but still ended.
  char small[8];
  EXPECT_EQ(shell_debug_key("k", small, sizeof small), 0);
  EXPECT_STREQ(small, "unavail");
  EXPECT_EQ(shell_debug_key("k", nullptr, 10), 0);
}

TEST(DebugProviders, EnvU32Bases) {
  struct Case {
    const char* value;
    uint32_t expected;
  };
  // The prefix chooses the base as in C, so "017" is octal 15, and an empty value gives the
  // fallback just as an unset one does. Addresses such as 0x800CD3F8 have the top bit set and need
  // an unsigned read.
  const Case cases[] = {{nullptr, 0xA000E35C}, {"", 0xA000E35C}, {"0x800CD3F8", 0x800CD3F8},
                        {"42", 42},            {"017", 15},      {"0X10", 16}};
  for (const Case& c : cases) {
    ScopedEnv env("PSX_PARITY_TCB", c.value);
    EXPECT_EQ(shell_env_u32("PSX_PARITY_TCB", 0xA000E35C), c.expected) << (c.value != nullptr ? c.value : "(unset)");
  }
}

}  // namespace
