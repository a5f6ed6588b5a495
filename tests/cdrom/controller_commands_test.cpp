// The command set as far as it answers without a disc.
#include "controller_fixture.h"

namespace cdrom_test {
namespace {

using CdromCommands = ControllerTest;

// Issues commands to a drive without a disc and checks the interrupt number, the reply bytes and
// the delay of second responses. The flag shows in flags() at once while the CD-ROM line follows
// kDelivery cycles later, so a check of flags() alone need not wait. A second response is held
// back until the first interrupt is acknowledged.
struct Answer {
  uint8_t cmd;
  std::vector<uint8_t> params;
  uint8_t irq;
  Bytes response;
};

TEST_F(CdromCommands, FirstResponsesWithoutADisc) {
  const Answer table[] = {
      {0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
      {0x19, {0x04}, 3, {0x10}},
      {0x19, {}, 3, {0x10}},
      {0x06, {}, 5, {0x11}},
      {0x1B, {}, 5, {0x11}},
      {0x03, {}, 5, {0x11}},
      {0x15, {}, 5, {0x15}},
      {0x14, {0xAA}, 5, {0x11, 0x80}},
      {0x13, {}, 3, {0x10, 0x01, 0x01}},
      {0x0F, {}, 3, {0x10, 0x00, 0x00, 0x00, 0x00}},
      {0x00, {}, 5, {0x11}},
      {0x1F, {}, 5, {0x11}},
  };
  for (const Answer& a : table) {
    SCOPED_TRACE(testing::Message() << "command " << int(a.cmd));
    for (uint8_t p : a.params) write(kPort2, 0, p);
    write(kPort1, 0, a.cmd);
    EXPECT_EQ(flags(), a.irq);
    EXPECT_EQ(response(), a.response);
    // Without this the next row's command would be queued behind the pending interrupt instead of
    // being answered.
    acknowledge();
  }
}

TEST_F(CdromCommands, SetmodeAndSetfilterShowInGetparam) {
  first_response(0x0E, {0x48});
  first_response(0x0D, {0x01, 0x02});
  EXPECT_EQ(first_response(0x0F), (Bytes{0x10, 0x48, 0x00, 0x01, 0x02}));
  first_response(0x0E);
  EXPECT_EQ(first_response(0x0F), (Bytes{0x10, 0x48, 0x00, 0x01, 0x02})) << "too few parameters change nothing";
}

TEST_F(CdromCommands, GetIdWithoutADiscAnswersInt5AfterItsDelayOnceInt3IsAcknowledged) {
  const uint64_t issued = now();
  command(0x1A);
  advance(40000);
  EXPECT_EQ(response(), Bytes{0x10});
  EXPECT_EQ(flags(), 3) << "the second response waits for the acknowledge";
  // No cycle passes between this call and the next check: the deadline at 33868 already lies
  // within the 40000 cycles advanced.
  acknowledge();
  EXPECT_EQ(flags(), 5) << "its deadline has passed: raised at the acknowledge";
  EXPECT_EQ(response(), (Bytes{0x18, 0x80}));
  EXPECT_GE(now(), issued + 33868);
}

TEST_F(CdromCommands, GetIdSecondResponseComesAtItsDeadline) {
  const uint64_t issued = now();
  command(0x1A);
  advance(kDelivery);
  acknowledge();
  expect_line_at(issued + 33868 + kDelivery);
  EXPECT_EQ(flags(), 5);
}

TEST_F(CdromCommands, ANewCommandCancelsAPendingSecondResponse) {
  first_response(0x1A);
  // Issued 5000 cycles after GetId, before its second response falls due at 33868, so there is
  // still something to cancel.
  first_response(0x01);
  advance(100000);
  EXPECT_EQ(flags(), 0);
  EXPECT_FALSE(line());
}

TEST_F(CdromCommands, InitAnswersInt2After131072Cycles) {
  const uint64_t issued = now();
  command(0x0A);
  advance(kDelivery);
  acknowledge();
  advance_to(issued + 131072 - 1);
  EXPECT_EQ(flags(), 0);
  advance(1);
  EXPECT_EQ(flags(), 2);
  EXPECT_EQ(response(), Bytes{0x10});
}

TEST_F(CdromCommands, PauseWhileIdleAnswersAfter5000Cycles) {
  const uint64_t issued = now();
  command(0x09);
  // Taken without waiting for delivery: that wait is also 5000 cycles and would step past the last
  // cycle before the deadline.
  acknowledge();
  advance_to(issued + 4999);
  EXPECT_EQ(flags(), 0);
  advance(1);
  EXPECT_EQ(flags(), 2);
}

}  // namespace
}  // namespace cdrom_test
