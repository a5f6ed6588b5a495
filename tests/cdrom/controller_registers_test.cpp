// Registers, interrupt delivery and the command queue, without a disc.
#include "controller_fixture.h"

namespace cdrom_test {
namespace {

using CdromRegisters = ControllerTest;

// Bit 0x08 means the parameter FIFO is empty, 0x10 that it has room, and the low two bits are the
// index. An empty FIFO at index 2 thus reads 0x18 + 2 = 0x1A.
TEST_F(CdromRegisters, StatusShowsTheParameterFifoFillAndTheIndex) {
  EXPECT_EQ(status(), 0x18);
  psx_io_write8(kIndexPort, 2);
  EXPECT_EQ(status(), 0x1A);
  // One write more than the FIFO holds: the seventeenth must neither wrap the count nor make the
  // FIFO look empty.
  for (int i = 0; i < 17; ++i) write(kPort2, 0, uint8_t(i));
  EXPECT_EQ(status() & 0x18, 0) << "a full FIFO shows neither bit";
  write(kPort3, 1, 0x40);
  EXPECT_EQ(status() & 0x18, 0x18) << "acknowledge bit 0x40 empties the FIFO without a flag set";
}

TEST_F(CdromRegisters, GetStatAnswersInt3FiveThousandCyclesLater) {
  // The issue cycle is taken before the command, because the delivery delay counts from the write
  // and not from the first look at the flag.
  const uint64_t issued = now();
  command(0x01);
  EXPECT_EQ(flags(), 3) << "the flag is set at once";
  expect_line_at(issued + kDelivery);
  EXPECT_EQ(response(), Bytes{0x10}) << "no disc: shell open";
  EXPECT_EQ(psx_io_read8(kPort1), 0u) << "an exhausted response reads 0";
  acknowledge();
  EXPECT_EQ(flags(), 0);
}

TEST_F(CdromRegisters, EnableReadsAsStoredAndFlagsWithTheTopBitsSet) {
  // All eight bits are written, but the enable reads back as 0x1F. The flag register shares the
  // upper bits 0xE0, so with no flag set it reads 0xE0 and not 0.
  write(kPort2, 1, 0xFF);
  psx_io_write8(kIndexPort, 0);
  EXPECT_EQ(psx_io_read8(kPort3), 0x1Fu);
  psx_io_write8(kIndexPort, 3);
  EXPECT_EQ(psx_io_read8(kPort3), 0xE0u);
}

TEST_F(CdromRegisters, AMaskedInterruptWaitsForItsEnableBit) {
  write(kPort2, 1, 0x00);
  command(0x01);
  // Lets the delivery deadline pass with the enable clear. The flag stays set and the interrupt
  // stays owed, so one cycle after enabling it the line goes up.
  advance(3 * kDelivery);
  EXPECT_FALSE(line());
  EXPECT_EQ(flags(), 3);
  write(kPort2, 1, 0x1F);
  advance(1);
  EXPECT_TRUE(line()) << "the old deadline has passed: no new delay";
}

TEST_F(CdromRegisters, ACommandWrittenWhileAFlagIsSetIsQueuedUntilTheAcknowledge) {
  command(0x01);
  command(0x19, {0x20});
  EXPECT_EQ(status() & 0x80, 0x80);
  EXPECT_EQ(response(), Bytes{0x10}) << "the first command's response stays";
  // Writes the register directly and advances no time, so the checks below see what the
  // acknowledge does by itself.
  write(kPort3, 1, 0x07);
  EXPECT_EQ(status() & 0x80, 0) << "the acknowledge issues the queued command at once";
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

// A guest inside its own interrupt callback writes a command, waits for the
// busy bit and writes the next (Setloc, wait, ReadS): the busy bit clears
// once the command is taken, though its response waits for the acknowledge,
// and the next command queues behind it instead of replacing it.
constexpr uint64_t kTake = kDelivery;

TEST_F(CdromRegisters, TheBusyBitClearsOnceTheQueuedCommandIsTaken) {
  command(0x01);
  command(0x19, {0x20});
  EXPECT_EQ(status() & 0x80, 0x80);
  // Stops one cycle short of the take, so the two checks around the next cycle pin the delay to
  // exactly kTake.
  advance(kTake - 1);
  EXPECT_EQ(status() & 0x80, 0x80);
  advance(1);
  EXPECT_EQ(status() & 0x80, 0) << "taken while the first interrupt still waits";
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), Bytes{0x10}) << "the first command's response stays until the acknowledge";
  acknowledge();
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

// Three commands are alive at once: 0x01 holds the flag, 0x19 has been taken, and 0x0E waits
// behind it. They must answer in the order written, one for each acknowledge.
TEST_F(CdromRegisters, ACommandWrittenAfterTheQueuedOneWasTakenWaitsBehindIt) {
  command(0x01);
  command(0x19, {0x20});
  advance(kTake);
  // Written after the take, so it fills the second place of the queue and sets the busy bit again
  // with a delay of its own.
  command(0x0E, {0x80});
  EXPECT_EQ(status() & 0x80, 0x80) << "the second is not taken yet";
  advance(kTake);
  EXPECT_EQ(status() & 0x80, 0);
  EXPECT_EQ(response(), Bytes{0x10});
  acknowledge();
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0})) << "the first queued command, not replaced";
  acknowledge();
  EXPECT_EQ(flags(), 3) << "then the one behind it";
  EXPECT_EQ(response(), Bytes{0x10});
  acknowledge();
  advance(kTake);
  EXPECT_EQ(flags(), 0) << "nothing else was queued";
}

TEST_F(CdromRegisters, ACommandWrittenWhileBusyStillReplacesTheOneNotTaken) {
  command(0x01);
  command(0x19, {0x20});
  // One cycle before the take, the queued command can still be overwritten. Compare the test
  // above, where the full delay has passed and the next command queues instead.
  advance(kTake - 1);
  command(0x0E, {0x80});
  (void)response();
  // The first response has just been drained. It is also the single byte 0x10, so left unread it
  // could be mistaken for the answer of the command that replaced 0x19.
  acknowledge();
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), Bytes{0x10}) << "Setmode replaced Test";
  acknowledge();
  advance(kTake);
  EXPECT_EQ(flags(), 0);
}

// The argument is the set of enabled interrupt lines. Without the CD-ROM bit a delivery cannot
// interrupt the guest, so no event is reported even though one is due after kDelivery.
TEST_F(CdromRegisters, CyclesToNextEventIgnoreEverythingWhileTheLineIsMasked) {
  command(0x01);
  EXPECT_EQ(cdrom_cycles_to_next_event(0), kNoDeviceEvent);
  EXPECT_EQ(cdrom_cycles_to_next_event(kCdromLine), kDelivery);
}

TEST_F(CdromRegisters, ADeliveredInterruptSchedulesNothingUntilItsAcknowledge) {
  command(0x01);
  advance(kDelivery);
  ASSERT_TRUE(line());
  EXPECT_EQ(cdrom_cycles_to_next_event(kCdromLine), kNoDeviceEvent);
  // Queued behind a delivered interrupt, this command cannot raise anything before the
  // acknowledge, so it must not bring the next event closer.
  command(0x19, {0x20});
  constexpr uint64_t kWait = 200000;
  // The returned count is held to one step for each longest allowed deadline distance in the wait,
  // plus four for the edges.
  EXPECT_LE(charge_cycles(kWait), kWait / kMaxDeadlineDistance + 4) << "the controller is not stepped while it waits";

  const uint64_t acked = now();
  write(kPort3, 1, 0x07);
  // The acknowledge clears the controller's flag, and the pending bit in i_stat is cleared
  // separately. Left set, it would hide the moment the next interrupt arrives.
  psx_memory_map.i_stat &= ~kCdromLine;
  // The line is down after kDelivery - 1 cycles and up one cycle later, so the idle stretch has
  // not delayed the new deadline.
  charge_cycles(kDelivery - 1);
  EXPECT_FALSE(line());
  charge_cycles(1);
  EXPECT_TRUE(line()) << "the queued command's interrupt arrives on time at " << acked + kDelivery;
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

// With no sector loaded, a data request yields zeros and leaves status bit 0x40 clear. The DMA
// size still answers 512 words, a full 2048-byte sector, so readiness has to be asked for
// separately.
TEST_F(CdromRegisters, RequestZeroRewindsAndDataReadsZeroWithoutASector) {
  write(kPort3, 0, 0x80);
  EXPECT_EQ(psx_io_read8(kPort2), 0u);
  EXPECT_EQ(status() & 0x40, 0);
  EXPECT_EQ(cdrom_dma_sector_words(), 512u);
  EXPECT_FALSE(cdrom_dma_data_ready());
  EXPECT_EQ(cdrom_dma_read_word(), 0u);
}

}  // namespace
}  // namespace cdrom_test
