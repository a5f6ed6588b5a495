// DMA channel 3 with the CD-ROM controller in the device table: a start
// takes the controller's sector size, and the two say that their next
// events reach each other only while channel 3 is in play.
#include "cdrom/cdrom.h"
#include "devices/dma/dma_state.h"
#include "tests/devices/dma_fixture.h"

namespace {

class DmaCdromTest : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    cdrom_install_hooks();
  }
};

TEST_F(DmaCdromTest, CdromStartTakesTheSectorSizeWhenBcrIsZero) {
  start(3, 0x8000, 0, 0x11000000);
  const DmaTraceRecord* ring;
  const uint64_t count = dma_trace_ring(&ring);
  const DmaTraceRecord& last = ring[(count - 1) & (kDmaTraceEntries - 1)];
  EXPECT_EQ(last.kind, uint32_t('S'));
  EXPECT_EQ(last.words, cdrom_dma_sector_words());
  EXPECT_TRUE(dma_cdrom_channel_armed());
  EXPECT_EQ(snapshot().channels[3].remaining_words, cdrom_dma_sector_words());
  reg(chcr(3), 0);
  EXPECT_FALSE(dma_cdrom_channel_armed());
  const DmaCdromHistoryRecord* history;
  ASSERT_EQ(dma_cdrom_history_ring(&history), 1u);
  EXPECT_EQ(history[0].completed, 0) << "an abort closes the record as not completed";
}

// The polled devices a device's next event may change besides its own, as
// its table entry says in each state; VBlank through the SIO only while a
// frame is due, which a card exchange may hold back.
TEST_F(DmaCdromTest, NextEventsReachTheOtherDevicesOnlyInTheStatesThatLetThem) {
  struct Case {
    const char* state;
    void (*set_up)();
    DeviceSlot slot;
    uint32_t reach;
  };
  const Case kCases[] = {
      {"idle", [] {}, kSlotDma, 0},
      {"channel 3 takes a sector", [] { start(3, 0x8000, 0, 0x11000000); }, kSlotDma, polled_slot_bit(kSlotCdrom)},
      {"channel 3 stopped", [] {
         start(3, 0x8000, 0, 0x11000000);
         reg(chcr(3), 0);
       }, kSlotDma, 0},
      {"channel 2 counts its block down", [] { start(2, 0x2000, 0x00010010, 0x01000201); }, kSlotDma, 0},
      {"channel 4 counts its block down", [] { start(4, 0x4000, 0x00010008, 0x01000201); }, kSlotDma, 0},
      {"channel 3 not armed", [] {}, kSlotCdrom, 0},
      {"channel 3 armed", [] { start(3, 0x8000, 0, 0x11000000); }, kSlotCdrom, polled_slot_bit(kSlotDma)},
      {"channel 3 sends from RAM", [] { start(3, 0x8000, 1, 0x11000001); }, kSlotCdrom, 0},
      {"no frame due", [] {}, kSlotSio, 0},
      {"a frame due", [] { psx_vblank_accum_set(kVblankCyclesNtsc); }, kSlotSio, polled_slot_bit(kSlotVblank)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    dma_reset();
    psx_vblank_reset();
    c.set_up();
    const DeviceEntry& entry = device_table[c.slot];
    ASSERT_NE(entry.next_event_reach, nullptr);
    EXPECT_EQ(entry.next_event_reach(), c.reach);
    EXPECT_EQ(entry.next_event_reach() & ~entry.events_reach, 0u) << "within the reach of its register accesses";
  }
  psx_vblank_reset();
}

}  // namespace
