// DMA channel 3 with the CD-ROM controller in the device table: a start
// takes the controller's sector size.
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

}  // namespace
