// The guest cycle profiler: its period switch, the samples the scheduler
// takes, the ring's bounds and the CSV export.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec/translated_words.h"
#include "core/run/run.h"
#include "diag/guest_profiler.h"
#include "tests/core/machine_fixture.h"
#include "tests/platform/scratch.h"

namespace {

// Tests the guest cycle profiler from its period setting through sampling to export. Installing it
// reads the period from the environment and lets the scheduler take samples as cycles are charged;
// other tests add samples by hand. Samples go to one ring shared by the process, whose running
// total is never reset here, so tests note the total first and address samples relative to it.
// Teardown undoes the scheduler hook and the running context, which would otherwise reach into
// later tests.
class GuestProfiler : public MachineTest {
 protected:
  void TearDown() override {
    psx_sched_set_profiler_period(0);
    psx_scheduler.profiler_callback = nullptr;
    // A test may have pointed this at the fixture's own ctx, which dies with the fixture.
    psx_running_context = nullptr;
    MachineTest::TearDown();
  }
};

TEST(GuestProfilerPeriod, ReadsAnyCBase) {
  struct Case {
    const char* text;
    uint32_t period;
  };
  // Unset and empty both mean the default of 4096, whereas an explicit 0 stays 0 and turns
  // sampling off. A leading zero means octal, so "010" is 8, and a number too large for 32 bits
  // becomes the maximum.
  const Case cases[] = {
      {nullptr, 4096}, {"", 4096}, {"0", 0}, {"0x100", 256}, {"010", 8}, {"4096", 4096}, {"99999999999", UINT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(diag_gcp_period_parse(c.text), c.period) << (c.text ? c.text : "unset");
}

TEST_F(GuestProfiler, InstallTakesThePeriodFromTheEnvironment) {
  struct Case {
    const char* value;
    uint32_t period;
    bool samples;
  };
  const Case cases[] = {{"0", 0, false}, {"0x100", 256, true}, {nullptr, 4096, true}};
  for (const Case& c : cases) {
    ScopedEnv env("PSX_GCP_PERIOD", c.value);
    psx_sched_zero();
    EXPECT_EQ(diag_gcp_install(), c.period);
    EXPECT_EQ(diag_gcp_period(), c.period);
    const uint64_t before = diag_gcp_total();
    psx_sched_charge(1);
    // 5000 cycles exceed both non-zero periods, so a sample is due in those cases; with period 0
    // the total must stay put.
    psx_sched_charge(5000);
    EXPECT_EQ(diag_gcp_total() > before, c.samples) << (c.value ? c.value : "unset");
  }
}

TEST_F(GuestProfiler, OnePassStandsForEveryPeriodItCrossed) {
  struct Case {
    std::vector<uint32_t> before;  // charges ahead of the long pass
    uint32_t weight;
  };
  // After the first charge of 1 the points lie at 4097, 8193, 12289 and so on. In the first row
  // the long pass runs from 1 to 10001 and crosses two. In the second it runs from 7097 to 17097
  // and crosses 8193, 12289 and 16385, so the weight is 3.
  const Case cases[] = {
      {{1}, 2},              // the next point lay a whole period ahead
      {{1, 4096, 3000}, 3},  // the next point lay 1096 cycles ahead
  };
  ScopedEnv env("PSX_GCP_PERIOD", "4096");
  for (const Case& c : cases) {
    psx_sched_zero();
    diag_gcp_install();
    for (uint32_t n : c.before) psx_sched_charge(n);
    const uint64_t before = diag_gcp_total();
    psx_sched_charge(10000);
    ASSERT_EQ(diag_gcp_total(), before + 1);
    GcpSample sample{};
    ASSERT_EQ(diag_gcp_get(before, &sample), 1);
    EXPECT_EQ(sample.weight, c.weight);
    // The one sample carries the time at the end of the pass, not that of a crossed point.
    EXPECT_EQ(sample.cycle, psx_sched_now());
  }
}

TEST_F(GuestProfiler, SampleRecordsWhereTheMachineIs) {
  // Register 31 is read through the running context and comes back as ra.
  ctx.gpr[31] = 0x80012345;
  psx_running_context = &ctx;
  psx_exec_current_function = 0x80020000;
  last_function_key = 0x80030000;
  psx_host_frame_counter = 77;
  diag_gcp_sample(123456, 5);
  GcpSample s{};
  ASSERT_EQ(diag_gcp_get(diag_gcp_total() - 1, &s), 1);
  EXPECT_EQ(s.cycle, 123456u);
  EXPECT_EQ(s.frame, 77u);
  EXPECT_EQ(s.block, 0u);
  EXPECT_EQ(s.fn, 0x80020000u);
  EXPECT_EQ(s.ra, 0x80012345u);
  EXPECT_EQ(s.native, 0u);
  EXPECT_EQ(s.disp, 0x80030000u);
  EXPECT_EQ(s.weight, 5u);
  EXPECT_EQ(s.flags, 0u);
}

// Five past capacity guarantees that samples were overwritten and that total - kGcpCapacity - 1
// below can't wrap under zero.
TEST_F(GuestProfiler, RingKeepsTheNewestCapacitySamples) {
  while (diag_gcp_total() < kGcpCapacity + 5) diag_gcp_sample(diag_gcp_total(), 1);
  const uint64_t total = diag_gcp_total();
  EXPECT_EQ(diag_gcp_capacity(), kGcpCapacity);
  EXPECT_EQ(diag_gcp_oldest(), total - kGcpCapacity);
  GcpSample s{};
  struct Case {
    uint64_t sequence;
    int32_t held;
  };
  // The four sequences straddle both ends: just overwritten, oldest held, newest, and not yet
  // taken.
  const Case cases[] = {{total - kGcpCapacity - 1, 0}, {total - kGcpCapacity, 1}, {total - 1, 1}, {total, 0}};
  for (const Case& c : cases) EXPECT_EQ(diag_gcp_get(c.sequence, &s), c.held) << c.sequence;
  EXPECT_EQ(diag_gcp_get(total - 1, nullptr), 0);
}

TEST_F(GuestProfiler, CsvHoldsOnlyTheAskedFrames) {
  psx_exec_current_function = 0;
  last_function_key = 0;
  const uint64_t first = diag_gcp_total();
  for (uint32_t frame = 8; frame <= 14; ++frame) {
    psx_host_frame_counter = frame;
    // The weight equals the frame number, so the summed weight shows which frames were exported:
    // 10 + 11 + 12 = 33.
    diag_gcp_sample(frame * 1000, frame);
  }
  ScratchDir dir;
  const std::string path = (dir.path() / "gcp.csv").string();
  uint64_t count = 0, weight = 0;
  ASSERT_EQ(diag_gcp_write_csv(path.c_str(), 10, 12, &count, &weight), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(weight, 10u + 11 + 12);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
  std::ostringstream expected;
  // Frames start at 8, so frame 10 is the third sample, first + 2. Both ends of the range are
  // included.
  expected << first + 2 << ",10000,10,10,";
  EXPECT_EQ(lines[1].rfind(expected.str(), 0), 0u) << lines[1];
  EXPECT_EQ(lines[3].substr(lines[3].find(",12,12,")), ",12,12,0,0,00000000,00000000,00000000,00000000,00000000");

  EXPECT_EQ(diag_gcp_write_csv((dir.path() / "missing" / "gcp.csv").c_str(), 0, UINT32_MAX, &count, &weight), 0);
  EXPECT_EQ(count, 3u) << "a failed export leaves the counts alone";
}

}  // namespace
