// The scheduler's step and next-event query return at once for an idle
// drive; each kind of work the drive can have must still be stepped.
#include "cdrom/controller/state.h"
#include "controller_fixture.h"

namespace cdrom_test {
namespace {

using CdromIdle = ControllerTest;

// Checks that cd_idle(), the next-event query and the step agree on whether the drive has work.
// Work that the idle test overlooked would be skipped by the scheduler's early return and would
// stall. The cases write the controller state directly instead of sending commands, so that one
// condition at a time keeps the drive busy.
TEST_F(CdromIdle, AFreshDriveIsIdleAndSchedulesNothing) {
  ASSERT_TRUE(cd_idle());
  EXPECT_EQ(cdrom_cycles_to_next_event(kCdromLine), kNoDeviceEvent);
}

TEST_F(CdromIdle, EveryKindOfWorkIsSteppedAndAsked) {
  struct Case {
    const char* name;
    void (*arrange)();
    bool (*stepped)();  // the step did the work
    uint32_t next;      // the query's answer before the step
  };
  // An answer of kNoDeviceEvent means only that the query names no cycle for this work; the step
  // must still do it. Zero means due now, and a running timer gives its remaining cycles.
  const Case cases[] = {
      {"lid closes", [] { cd.lid_open = 1, cd.lid_close_deadline = 1; }, [] { return cd.lid_open == 0; },
       kNoDeviceEvent},
      {"lid event", [] { cd.lid_event_pending = 1; }, [] { return cd.irq_flags == 5; }, kNoDeviceEvent},
      {"interrupt delivered", [] { cd.irq_enable = 7, cd.irq_flags = 3; }, [] { return line(); }, 0},
      {"second response", [] { cd.pending_active = 1, cd.pending_cmd = 9, cd.pending_deadline = 1; },
       [] { return cd.pending_active == 0 && cd.irq_flags == 2; }, 0},
      {"queued command", [] { cd.queued = 1, cd.queued_cmd = 1; },
       [] { return cd.queued == 0 && cd.irq_flags == 3; }, kNoDeviceEvent},
      {"deferred interrupt", [] { cd.deferred_deadline = 1; }, [] { return cd.deferred_deadline == 0; }, 0},
      {"sector timer", [] { cd.reading = 1, cd.read_timer = 40; }, [] { return cd.read_timer == 39; }, 40},
      {"play timer", [] { cd.cdda_playing = 1, cd.cdda_timer = 40; }, [] { return cd.cdda_timer == 39; },
       kNoDeviceEvent},
      {"end of play", [] { cd.cdda_end_pending = 1; }, [] { return cd.cdda_end_pending == 0 && cd.irq_flags == 4; },
       0},
      {"end of data", [] { cd.data_end_pending = 1; }, [] { return cd.data_end_pending == 0 && cd.irq_flags == 4; },
       0},
  };
  for (const Case& c : cases) {
    // Resets the drive for each case. Work left from the previous one would keep it busy and hide
    // a condition missing from cd_idle().
    SetUp();
    // Makes the deadlines of 1 set by the cases due already.
    psx_scheduler.cycle = 1;
    c.arrange();
    EXPECT_FALSE(cd_idle()) << c.name;
    EXPECT_EQ(cdrom_cycles_to_next_event(kCdromLine), c.next) << c.name;
    cdrom_run_event(1);
    EXPECT_TRUE(c.stepped()) << c.name;
  }
}

TEST_F(CdromIdle, ADeliveredOrMaskedInterruptLeavesTheDriveIdle) {
  command(0x01);
  EXPECT_FALSE(cd_idle()) << "the interrupt waits for delivery";
  advance(kDelivery);
  ASSERT_TRUE(line());
  EXPECT_TRUE(cd_idle()) << "delivered: only the acknowledge is awaited";
  // Clears the flag first, or the next command would be queued and count as work itself.
  acknowledge();
  write(kPort2, 1, 0x00);
  command(0x01);
  EXPECT_TRUE(cd_idle()) << "a flag whose enable bit is clear is never delivered";
}

}  // namespace
}  // namespace cdrom_test
