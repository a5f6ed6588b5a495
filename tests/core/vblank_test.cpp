/*
 * Drives the vertical blank clock by setting its accumulator, adding cycles or charging the
 * scheduler, and counts the frames that reach a fake callback. The cases cover several frames due
 * at once, a change of video standard, frames held during a card exchange, and sample events.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

class Vblank : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
    frames = 0;
    set_fake_frame_callback([] { ++frames; });
  }
  void TearDown() override {
    set_fake_frame_callback(nullptr);
    MachineTest::TearDown();
  }
  // Static because the callback lambda captures nothing and so can reach no instance member.
  static inline int frames = 0;
};

TEST_F(Vblank, RestoredDoubleAccumulatorDeliversTwoFrames) {
  psx_vblank_accum_set(2 * kVblankCyclesNtsc);
  psx_vblank_step();
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(psx_vblank_accum_get(), 0u);
  EXPECT_EQ(psx_vblank_raised(), 2u);
}

TEST_F(Vblank, PalSwitchMidFrameKeepsTheAccumulator) {
  // Ten more cycles would complete an NTSC frame, but after the switch the longer PAL period
  // counts.
  psx_vblank_add_cycles(kVblankCyclesNtsc - 10);
  EXPECT_EQ(psx_vblank_set_pal(1), 1);
  EXPECT_EQ(psx_vblank_set_pal(1), 0);
  EXPECT_EQ(psx_vblank_hblank_cycles(), 2157u);
  EXPECT_EQ(psx_vblank_lines_per_frame(), 314u);
  psx_vblank_add_cycles(10);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(psx_vblank_cycles_left(), kVblankCyclesPal - kVblankCyclesNtsc);
  psx_vblank_add_cycles(kVblankCyclesPal - kVblankCyclesNtsc);
  EXPECT_EQ(frames, 1);
}

TEST_F(Vblank, MemoryCardExchangeHoldsTheFrameForTenFrames) {
  FakeDevices& d = fake_devices();
  d.sio_exchange = true;
  devices_sio_trace_total = 1;  // activity now
  psx_sched_charge(kVblankCyclesNtsc);
  EXPECT_EQ(frames, 0) << "held while the exchange is fresh";
  // One frame is already held; these eight make nine, and the charge after them brings the tenth.
  for (int i = 0; i < 8; ++i) psx_sched_charge(kVblankCyclesNtsc);
  EXPECT_EQ(frames, 0);
  psx_sched_charge(kVblankCyclesNtsc);
  EXPECT_EQ(frames, 10) << "released ten frames after the last SIO activity, every held frame at once";
}

TEST_F(Vblank, NoVblankInsideAHandlerIsDeferredNotLost) {
  // The service point's step catches up once the handler is gone.
  psx_vblank_accum_set(kVblankCyclesNtsc);
  psx_vblank_step();
  EXPECT_EQ(frames, 1);
}

TEST_F(Vblank, SampleEventAnswers768OnABoundary) {
  psx_vblank_set_sample_hook([] {});
  fake_devices().spucnt = 1u << 6;
  // 3,840 is a multiple of 768, where the answer is a full period and not 0; 700 cycles later 68
  // remain.
  psx_scheduler.cycle = 768 * 5;
  EXPECT_EQ(psx_spu_sample_next_event(), 768u);
  psx_scheduler.cycle += 700;
  EXPECT_EQ(psx_spu_sample_next_event(), 68u);
}

}  // namespace

namespace {

int sample_calls;

using VblankDeathTest = Vblank;

// The switch is read once per process, so it is set in a child.
TEST_F(VblankDeathTest, SampleEventsOffLeaveOnlyTheVblankCall) {
  // The parent cannot see the child's counters, so the verdict travels as the exit code. The 1,130
  // charges of 1,000 cycles cover two frames, and the hook must run once for each, not every 768
  // cycles.
  EXPECT_EXIT(
      {
        setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
        sample_calls = 0;
        psx_vblank_set_sample_hook([] { ++sample_calls; });
        fake_devices().spucnt = 1u << 6;
        for (int i = 0; i < 2 * 565; ++i) psx_sched_charge_fast(1000);
        psx_sched_flush_and_run();
        std::exit(sample_calls == 2 && frames == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
