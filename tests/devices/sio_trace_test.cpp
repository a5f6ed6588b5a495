// SIO0's traces: the byte ring wraps while its total keeps counting, an
// interrupt record names the byte it acknowledged, the card hand-off ring arms
// on a card probe, and the card-activity window closes after a quiet spell.
#include "sio_fixture.h"

namespace {

class SioTraceTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    memcard_mount_default((test_own_dir() + "cards").c_str());
  }
};

TEST_F(SioTraceTest, ByteRingWrapsAndTheTotalKeepsCounting) {
  const uint32_t first = sio_trace_total();
  sio.device = kDevicePad;
  for (uint32_t i = 0; i <= kSioTraceRecords; ++i) sio_device_reply(uint8_t(i));
  const SioTraceRecord* ring = nullptr;
  uint32_t index = 0;
  const uint32_t total = sio_trace_ring(&ring, &index);
  EXPECT_EQ(total, first + kSioTraceRecords + 1);
  const SioTraceRecord& newest = ring[(index - 1) & (kSioTraceRecords - 1)];
  EXPECT_EQ(newest.seq, total - 1);
  EXPECT_EQ(newest.tx, uint8_t(kSioTraceRecords));
  EXPECT_EQ(ring[index].seq, total - kSioTraceRecords) << "the oldest valid record";
}

// One interrupt record per acknowledge interrupt, naming the byte it
// acknowledged.
TEST_F(SioTraceTest, InterruptRecordNamesTheAcknowledgedByte) {
  sio_pad_set_connected(0, 1);
  const uint32_t count_before = sio_irq_trace_ring(nullptr, nullptr);
  ctrl(kCtrlSelectPort1);
  tx(0x01);
  run(kByteCycles + kAckCycles);
  const SioIrqTraceRecord* ring = nullptr;
  uint32_t index = 0;
  ASSERT_EQ(sio_irq_trace_ring(&ring, &index), count_before + 1);
  const SioIrqTraceRecord& r = ring[(index - 1) & (kSioTraceRecords - 1)];
  EXPECT_EQ(r.seq, count_before);
  EXPECT_EQ(r.byte_seq, sio_trace_total() - 1);
  EXPECT_EQ(r.i_stat_before & kSioIrqBit, 0u);
  EXPECT_EQ(r.i_stat_after & kSioIrqBit, kSioIrqBit);
  EXPECT_EQ(r.src, 2) << "pad";
  EXPECT_EQ(r.delay, kAckCycles);
  EXPECT_EQ(r.active_device, uint32_t(kDevicePad));
}

TEST_F(SioTraceTest, HandoffRingArmsOnACardProbe) {
  // Once armed the ring stays armed for the run; only a fresh process shows it idle.
  if (sio_card_counters().mc_probes == 0) {
    EXPECT_EQ(sio_card_handoff_armed(), 0);
  }
  uint32_t index = 0, count = 0;
  sio_card_handoff_ring(&index, &count);
  const uint32_t before = count;
  exchange({0x81, 'S', 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sio_card_handoff_armed(), 1);
  const SioHandoffRecord* ring = sio_card_handoff_ring(&index, &count);
  // The probe and the command byte, then one card acknowledge per acknowledged byte.
  ASSERT_GE(count - before, 2u);
  EXPECT_EQ(ring[before % kSioHandoffRecords].kind, kHandoffTx);
  EXPECT_EQ(ring[before % kSioHandoffRecords].byte, 0x81);
  EXPECT_EQ(ring[(before + 1) % kSioHandoffRecords].kind, kHandoffCardAck);
  psx_mem_write32(kIMaskAddress, 0);
  EXPECT_EQ(sio_card_handoff_ring(&index, &count)[(index - 1) % kSioHandoffRecords].kind, kHandoffB7Clear);
}

TEST_F(SioTraceTest, CardActivityWindowClosesAfterAQuietSpell) {
  EXPECT_EQ(sio_card_activity_recent(), 0);
  ctrl(kCtrlSelectPort1);
  bool acked = false;
  for (uint8_t b : std::vector<uint8_t>{0x81, 'R', 0, 0}) transfer(b, &acked);
  ASSERT_TRUE(sio_exchange_active());
  EXPECT_EQ(sio_card_activity_recent(), 1);
  run(5644799);
  EXPECT_EQ(sio_card_activity_recent(), 1);
  run(1);
  EXPECT_EQ(sio_card_activity_recent(), 0);
  transfer(0, &acked);
  EXPECT_EQ(sio_card_activity_recent(), 1);
  ctrl(0);
  EXPECT_EQ(sio_card_activity_recent(), 0);
}

}  // namespace
