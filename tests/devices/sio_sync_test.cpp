// The immediate reply model for pads (PSX_SIO_PAD_SYNC_RX=1): the answer is
// there at the write, the acknowledge follows 1258 cycles after it; card
// traffic stays paced.
#include <cstdlib>

#include "sio_fixture.h"

namespace {

class SioSyncTest : public SioTest {
 protected:
  void SetUp() override {
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);  // before the first byte reads the switch
    SioTest::SetUp();
    sio_pad_set_connected(0, 1);
    sio_pad_set_buttons(0, 0x1234);
  }
};

TEST_F(SioSyncTest, PadReplyAtTheWriteAndInterruptLater) {
  ctrl(kCtrlSelectPort1);
  const uint8_t sent[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  const uint8_t answered[5] = {0xFF, 0x41, 0x5A, 0x34, 0x12};
  for (int i = 0; i < 5; ++i) {
    tx(sent[i]);
    EXPECT_EQ(rx(), answered[i]) << i;
    const bool last = i == 4;
    if (last) {
      EXPECT_EQ(sio_stat() & 0x5, 0x5) << "no acknowledge: ready at once";
      run(2000);
      EXPECT_FALSE(irq_raised());
      break;
    }
    EXPECT_EQ(sio_stat() & 0x85, 0) << "ready again only with the next reply";
    run(1257);
    EXPECT_FALSE(irq_raised()) << i;
    run(1);
    EXPECT_TRUE(irq_raised()) << i;
    EXPECT_EQ(sio_stat() & 0x280, 0x280);
    ctrl(kCtrlSelectPort1 | 0x10);
    psx_mem_write32(kIStatAddress, ~kSioIrqBit);
  }
  SioArmAuditDevice audit[3];
  sio_arm_audit_snapshot(audit);
  EXPECT_EQ(audit[1].tx_total, 5u);
  EXPECT_EQ(audit[1].armed, 4u);
  EXPECT_EQ(audit[1].no_ack, 1u);
}

TEST_F(SioSyncTest, CardTrafficStaysPaced) {
  memcard_mount_default((test_own_dir() + "cards").c_str());
  ctrl(kCtrlSelectPort1);
  const uint32_t first = sio_trace_total();
  tx(0x81);
  EXPECT_EQ(sio_trace_total(), first);
  run(kByteCycles);
  EXPECT_EQ(sio_trace_total(), first + 1);
  EXPECT_EQ(rx(), 0xFF);
}

}  // namespace
