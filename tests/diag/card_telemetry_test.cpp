// Memory-card telemetry: the read summary's 32 records and the write probe
// that catches the first store of an armed byte.
#include <gtest/gtest.h>

#include <vector>

#include "core/mem/access_watch.h"
#include "diag/card_telemetry.h"

namespace {

// Two logs shared by the whole process are tested: a summary of card reads that stops when full,
// and a write probe with a ring that overwrites its oldest entries. Arming the probe names a byte
// and the card state to store with it; the next store whose low byte matches is recorded and
// disarms it. While armed, it also holds one count in diag_ram_store_watchers. Both logs are reset
// around each test.
class CardTelemetry : public testing::Test {
 protected:
  void SetUp() override {
    diag_card_read_reset();
    diag_card_writes_reset();
  }
  void TearDown() override { SetUp(); }
  static std::vector<CardWriteRecord> writes() {
    // The call takes no capacity, so the buffer must have room for a full ring before it is cut to
    // the count returned.
    std::vector<CardWriteRecord> out(kCardWriteRingSize);
    out.resize(diag_card_writes_get(out.data(), nullptr, nullptr));
    return out;
  }
};

TEST_F(CardTelemetry, TheSummaryKeepsTheFirst32ReadsUntilReset) {
  uint8_t sector[128];
  for (int i = 0; i < 128; ++i) sector[i] = uint8_t(i + 1);
  // The loop makes 33 reads, so sector 32 finds the table full and is dropped. Data is passed for
  // the first read alone.
  for (uint16_t n = 0; n < 33; ++n) diag_card_read_note(1, 0x52, n, 0xA5, 130, n == 0 ? sector : nullptr);
  const CardReadRecord* table = nullptr;
  ASSERT_EQ(diag_card_read_summary(&table), 32u);
  EXPECT_EQ(table[0].sequence, 0u);
  EXPECT_EQ(table[0].port, 1);
  EXPECT_EQ(table[0].command, 0x52);
  EXPECT_EQ(table[0].checksum, 0xA5);
  EXPECT_EQ(table[0].sent, 130);
  EXPECT_EQ(table[0].data[0], 1);
  EXPECT_EQ(table[0].data[15], 16);
  EXPECT_EQ(table[1].data[0], 0);  // no buffer given
  EXPECT_EQ(table[31].sector, 31);
  EXPECT_EQ(table[31].sequence, 31u);
  diag_card_read_set_result(0x800A0000);
  // The table pointer shows the live records, so the result appears without fetching the summary
  // again. It goes to the last record kept.
  EXPECT_EQ(table[31].destination, 0x800A0000u);
  EXPECT_EQ(table[30].destination, 0u);

  diag_card_read_reset();
  EXPECT_EQ(diag_card_read_summary(&table), 0u);
  diag_card_read_note(0, 0x52, 7, 0, 130, nullptr);
  ASSERT_EQ(diag_card_read_summary(&table), 1u);
  EXPECT_EQ(table[0].sequence, 0u);
  EXPECT_EQ(table[0].sector, 7);
}

TEST_F(CardTelemetry, TheProbeRecordsTheFirstMatchingStoreAfterEachArm) {
  struct Store {
    uint32_t address;
    uint32_t value;
    uint8_t width;
    int32_t recorded;
  };
  diag_card_write_arm(0x5A, 11, 9, 1);
  const Store stores[] = {
      {0x000A0000, 0x0000005B, 1, 0},  // another byte
      {0x000A0004, 0x12345A5A, 4, 1},  // low byte matches: the rest does not matter
      {0x000A0008, 0x0000005A, 1, 0},  // disarmed after the first
  };
  for (const Store& s : stores)
    EXPECT_EQ(diag_card_write_probe(s.address, s.value, s.width), s.recorded) << std::hex << s.address;
  // Zero is a byte like any other to arm: the low byte of 0xFF00 matches it.
  diag_card_write_arm(0x00, 12, 10, 0);
  EXPECT_EQ(diag_card_write_probe(0x000A000C, 0xFF00, 2), 1);

  uint64_t total = 0;
  uint32_t index = 0;
  // A null buffer still gives the count. The index is the slot the next record will take.
  EXPECT_EQ(diag_card_writes_get(nullptr, &total, &index), 2u);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(index, 2u);
  const auto r = writes();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].sequence, 0u);
  EXPECT_EQ(r[0].address, 0x000A0004u);
  EXPECT_EQ(r[0].value, 0x12345A5Au);
  EXPECT_EQ(r[0].card_state, 11);
  EXPECT_EQ(r[0].sent, 9);
  EXPECT_EQ(r[0].width, 4);
  EXPECT_EQ(r[0].port, 1);
  EXPECT_EQ(r[1].width, 2);
  EXPECT_EQ(r[1].card_state, 12);
}

TEST_F(CardTelemetry, TheBusSeesStoresOnlyWhileTheProbeIsArmed) {
  // The count is compared with its starting value, as it is not the probe's alone.
  const uint32_t before = diag_ram_store_watchers;
  diag_card_write_arm(1, 10, 0, 0);
  // Arming again replaces the byte without adding a second watcher, so a single match brings the
  // count back.
  diag_card_write_arm(2, 10, 1, 0);
  EXPECT_EQ(diag_ram_store_watchers, before + 1);
  EXPECT_EQ(diag_card_write_probe(0, 2, 1), 1);
  EXPECT_EQ(diag_ram_store_watchers, before);
  diag_card_write_arm(3, 10, 2, 0);
  // A reset must disarm as well as clear, or the watcher count would stay raised.
  diag_card_writes_reset();
  EXPECT_EQ(diag_ram_store_watchers, before);
  EXPECT_EQ(diag_card_write_probe(0, 3, 1), 0);
  // Starting from 1 shows that the call really stores the zero.
  uint64_t total = 1;
  EXPECT_EQ(diag_card_writes_get(nullptr, &total, nullptr), 0u);
  EXPECT_EQ(total, 0u);
}

TEST_F(CardTelemetry, TheWriteRingKeepsTheNewest4096) {
  for (uint32_t n = 0; n < kCardWriteRingSize + 10; ++n) {
    // Each match disarms the probe, so it is armed anew for every store. The cast keeps the low
    // byte, which is the part the probe compares with n.
    diag_card_write_arm(uint8_t(n), 10, 0, 0);
    ASSERT_EQ(diag_card_write_probe(n * 4, n, 4), 1);
  }
  uint64_t total = 0;
  uint32_t index = 0;
  const auto r = writes();
  diag_card_writes_get(nullptr, &total, &index);
  EXPECT_EQ(total, kCardWriteRingSize + 10u);
  // After 4106 records the ring has wrapped once and the next slot is 4106 - 4096 = 10. The oldest
  // ten are gone, so the copy starts at sequence 10 and ends with value 4105.
  EXPECT_EQ(index, 10u);
  ASSERT_EQ(r.size(), kCardWriteRingSize);
  EXPECT_EQ(r.front().sequence, 10u);
  EXPECT_EQ(r.back().value, kCardWriteRingSize + 9u);
}

}  // namespace
