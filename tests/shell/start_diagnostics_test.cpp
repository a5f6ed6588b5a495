/*
 * Checks the opt-in tracing of the Start button: an environment switch, an edge detector with a
 * slot for each player, and the lines both write to standard error. The switch reads its variable
 * once and prints its banner at that first reading, so each test sets the variable before it asks.
 * The last test drives the program's own switches and compares the whole captured text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/start_diagnostics.h"
#include "tests/platform/scratch.h"

namespace {

struct SwitchCase {
  const char* value;
  bool on;
};

TEST(StartDiagnostics, SwitchIsOnOnlyForExactlyOne) {
  const SwitchCase cases[] = {{"1", true}, {"12", false}, {"0", false}, {"", false}, {nullptr, false}, {"yes", false}};
  for (const SwitchCase& c : cases) {
    ScopedEnv env("VARNLODE_TEST_START_SWITCH", c.value);
    StartSwitch start_switch("VARNLODE_TEST_START_SWITCH", "banner\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_switch.enabled(), c.on) << (c.value != nullptr ? c.value : "(unset)");
    // The second question must not print the banner again: the captured text holds it exactly
    // once.
    EXPECT_EQ(start_switch.enabled(), c.on);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.on ? "banner\n" : "");
  }
}

TEST(StartDiagnostics, SwitchKeepsItsFirstReading) {
  ScopedEnv env("VARNLODE_TEST_START_SWITCH", "1");
  StartSwitch start_switch("VARNLODE_TEST_START_SWITCH", nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(start_switch.enabled());
  // Changed only after the first reading, so the switch must still answer from what it kept. The
  // null banner prints nothing.
  ScopedEnv off("VARNLODE_TEST_START_SWITCH", "0");
  EXPECT_TRUE(start_switch.enabled());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StartDiagnostics, ConsumerEdges) {
  // A null edge means there is nothing to log. An unchanged button is reported again only when the
  // tick moves on, as from 10 to 11.
  StartConsumerLog log;
  EXPECT_STREQ(log.edge(0, 10, true), "-");            // first sample
  EXPECT_EQ(log.edge(0, 10, true), nullptr);           // held on the same tick
  EXPECT_STREQ(log.edge(0, 11, true), "-");            // held into the next tick
  EXPECT_STREQ(log.edge(0, 11, false), "\xE2\x86\x91");  // released
  EXPECT_STREQ(log.edge(0, 12, true), "\xE2\x86\x93");   // pressed
  EXPECT_STREQ(log.edge(2, 12, false), "-");           // each slot on its own
  EXPECT_EQ(log.edge(3, 12, false), nullptr);
  EXPECT_EQ(log.edge(-1, 12, false), nullptr);
}

// The program's switches are read once per process: this is the only test
// that reads PSX_START_BISECT and PSX_START_CONSUMER.
TEST(StartDiagnostics, BisectAndConsumerLines) {
  ScopedEnv bisect("PSX_START_BISECT", "1");
  ScopedEnv consumer("PSX_START_CONSUMER", "1");
  testing::internal::CaptureStderr();
  shell_start_bisect_sample(nullptr, 42, -1, 1, 0, 5, 0, 1, 0);
  // Buttons are active low: 0xFFF7 has bit 3 clear, which reads as start=1, and 0xFFFF as start=0.
  shell_start_consumer_sample(1, 7, 0xFFF7);
  // The same state on the same tick prints nothing, so the line for tick 8 carries n=2.
  shell_start_consumer_sample(1, 7, 0xFFF7);
  shell_start_consumer_sample(1, 8, 0xFFFF);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string expected =
      "varnlode: start-bisect ON \\(PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold Start "
      "1s offline \\+ online; compare streams\\)\n"
      "varnlode: start-bisect n=1 mode=offline path=\\? wall_ms=[0-9]+ sim=42 sdl=- cap=1 deb=0 sio=1 latch=0 "
      "tip_hold=1 resim=0\n"
      "varnlode: start-consumer ON \\(PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold Start "
      "offline \\+ online; compare game-visible timelines\\)\n"
      "varnlode: start-consumer n=1 mode=offline sim=7 slot=1 start=1 edge=- buttons=fff7 wall_ms=[0-9]+ resim=0\n"
      "varnlode: start-consumer n=2 mode=offline sim=8 slot=1 start=0 edge=\xE2\x86\x91 buttons=ffff wall_ms=[0-9]+ "
      "resim=0\n";
  // The pattern must match the whole text, so an extra or missing line fails too; only the
  // wall-clock times are left open.
  EXPECT_THAT(out, testing::MatchesRegex(expected));
  EXPECT_EQ(shell_start_consumer_count(), 3u);
  EXPECT_EQ(shell_start_bisect_spin(), 0);
}

}  // namespace
