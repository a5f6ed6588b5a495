// SIO0's save record: round trips, the older sizes, and records refused
// before anything is applied.
#include <cstring>

#include "sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Cards are mounted and the pad in port 1 is analog, so the saved records hold settings that
// differ from a plain reset.
class SioStateTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    memcard_mount_default((test_own_dir() + "cards").c_str());
    sio_pad_set_connected(0, 1);
    sio_pad_set_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
  }

  static Bytes save() {
    // The fill makes a byte that the save leaves unwritten stand out as 0xCC instead of passing
    // for a zero.
    Bytes b(sio_state_size(), 0xCC);
    sio_save_state(b.data());
    return b;
  }

  // Part of a card read: through the address bytes and five data bytes.
  static void start_card_read() {
    ctrl(kCtrlSelectPort1);
    bool acked = false;
    // The first ten bytes select the card, ask for frame 3 and reach its data; the last five read
    // frame bytes 0 to 4.
    for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}) transfer(b, &acked);
  }

  // Writes in the host's byte order at any offset; memcpy is needed because many of the record's
  // fields are unaligned.
  static void put32(Bytes& b, size_t offset, uint32_t v) { std::memcpy(&b[offset], &v, 4); }
};

TEST_F(SioStateTest, SizeAndLayout) {
  EXPECT_EQ(sio_state_size(), 565u);
  uint32_t layout[5];
  sio_state_layout(layout);
  // The last entry equals the record's size. The shorter sizes that still load, 541 to 561, all
  // end after 533, inside the last part.
  EXPECT_EQ(std::vector<uint32_t>(layout, layout + 5), (std::vector<uint32_t>{10, 38, 475, 533, 565}));
  const Bytes b = save();
  EXPECT_EQ(b[0x1], 0xFF) << "RX";
  EXPECT_EQ(b[10], 1) << "port 1 analog";
  EXPECT_EQ(b[34], 0xFF);
  EXPECT_EQ(b[35], 0xFF) << "no pending type is stored as 0xFFFF";
  EXPECT_EQ(b[184], 0x08) << "FLAG";
}

TEST_F(SioStateTest, InterruptedCardReadRoundTrips) {
  Bytes frame(128);
  // Each frame byte names its own position, 0x90 + i, so a read resumed one byte off would be
  // caught.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(0x90 + i);
  memcard_write_frame(0, 3, frame.data());
  start_card_read();
  ASSERT_EQ(card.live.state, 10u);
  ASSERT_EQ(card.live.counter, 5u);
  tx(0x00);  // a byte in the middle of its shift
  run(500);
  const Bytes saved = save();
  const uint32_t trace_total = sio_trace_total();
  sio_reset();
  ASSERT_EQ(sio_load_state(saved.data(), saved.size()), 1);
  EXPECT_EQ(save(), saved);
  EXPECT_EQ(sio_trace_total(), trace_total - 1) << "numbering continues from the last acknowledged byte";
  // The restored shift continues with the 588 cycles it had left and delivers frame byte 5, 0x95;
  // the two transfers after it bring 0x96 and 0x97.
  run(kByteCycles - 500);
  Bytes rest = {rx()};
  run(kAckCycles);
  EXPECT_TRUE(irq_raised());
  ctrl(uint16_t(sio_ctrl() | 0x10));
  for (int i = 0; i < 2; ++i) {
    bool acked = false;
    rest.push_back(transfer(0x00, &acked));
  }
  EXPECT_EQ(rest, Bytes(frame.begin() + 5, frame.begin() + 8));
}

TEST_F(SioStateTest, OlderRecordsLoad) {
  sio_pad_set_type(1, 2, 0x80, 0x80, 0x80, 0x80);
  const Bytes full = save();
  for (size_t size : {541u, 557u, 561u}) {
    sio_reset();
    ASSERT_EQ(sio_load_state(full.data(), size), 1) << size;
    EXPECT_EQ(pad_ports[0].type, 1);
    EXPECT_EQ(pad_ports[1].last_analog_type, 2) << size;
    EXPECT_EQ(pad_ports[0].mode_lock, 0);
    // The shortest record ends before the rumble maps, so both ports must get the default map
    // instead of keeping stale or zero bytes.
    if (size == 541) {
      for (const PadPort& pad : pad_ports)
        EXPECT_EQ(Bytes(pad.rumble_map, pad.rumble_map + 6), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
  }
  // 560 lies between two accepted sizes: a size must match exactly, not merely be large enough.
  EXPECT_EQ(sio_state_size_valid(full.data(), 560), 0);
  EXPECT_EQ(sio_load_state(full.data(), 560), 0);
  EXPECT_EQ(sio_state_size_valid(nullptr, 565), 0);
}

TEST_F(SioStateTest, SelectedPortOutsideThePortsLoadsWithNoActivePad) {
  Bytes b = save();
  // Unlike the fields in the refusal test below, an impossible selected port does not reject the
  // record; it is loaded as -1.
  put32(b, 17, 5);
  ASSERT_EQ(sio_load_state(b.data(), b.size()), 1);
  EXPECT_EQ(pad_bus.active_port, -1);
  // The next selection takes its port from CTRL again.
  const Exchange e = exchange({0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(e.rx[1], 0x73);
}

// Only a loaded record arms the legacy countdown: each tick takes one step
// and the last raises the acknowledge and interrupt 7.
TEST_F(SioStateTest, LoadedLegacyCountdownRaisesTheInterruptAtZero) {
  Bytes b = save();
  put32(b, 521, 1);
  put32(b, 525, 3);
  ASSERT_TRUE(sio_load_state(b.data(), uint32_t(b.size())));
  // A tick of 0 cycles still takes a step, because this countdown counts calls and not time: 3
  // becomes 2, 1, 0.
  EXPECT_EQ(sio_tick_ack(0), 2);
  EXPECT_EQ(sio_tick_ack(0), 1);
  EXPECT_FALSE(irq_raised());
  EXPECT_EQ(sio_tick_ack(0), 0);
  EXPECT_TRUE(irq_raised());
  EXPECT_EQ(sio_stat() & 0x285, 0x285);
  // The level has just risen and sio_stat() did not consume a read, so both reads are left.
  EXPECT_EQ(sio_ack_read_countdown(), 2);
  EXPECT_EQ(sio_tick_ack(0), 0) << "disarmed";
}

TEST_F(SioStateTest, OutOfRangeRecordsAreRefusedAndChangeNothing) {
  // The card is left sending frame data because one case depends on it: a byte counter of 128 is
  // refused there, being the first index past a 128-byte frame.
  start_card_read();
  const Bytes before = save();
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
    // 0 means no flag. Otherwise it is the offset of the flag that makes the bad value count, such
    // as 479, shift active, for the shift's remaining cycles at 484.
    size_t active_flag = 0;  // a flag the field only matters under, set to 1
  };
  const Case cases[] = {
      {"pad type", 10, 4, 1},
      {"pad phase", 13, 3, 4},
      {"pending type", 34, 0x0007, 2},
      {"config mode", 32, 2, 1},
      {"card state", 38, 23, 4},
      {"card port", 42, 2, 4},
      {"card byte counter", 179, 129, 4},
      {"card byte counter past the frame while reading it", 179, 128, 4},
      {"saved context state of port 2", 328, 40, 4},
      {"saved context counter of port 1", 185 + 139, 1000, 4},
      {"device", 471, 3, 4},
      {"shift active", 479, 2, 4},
      {"shift remaining", 484, 5000, 4, 479},
      {"ack remaining", 505, 0x80000000u, 4, 501},
      {"bus owner", 513, 4, 4},
      {"legacy count", 525, 0xFFFFFFFFu, 4},
      {"ACK-level countdown", 529, 3, 4},
      {"force nibble", 559, 0x10, 1},
  };
  for (const Case& c : cases) {
    // Each case starts from the good record, so the one altered field must be the reason for the
    // refusal.
    Bytes b = before;
    std::memcpy(&b[c.offset], &c.value, size_t(c.width));
    if (c.active_flag) put32(b, c.active_flag, 1);
    EXPECT_EQ(sio_load_state(b.data(), b.size()), 0) << c.what;
    // Comparing a full save shows that no earlier field of the record was applied before the bad
    // one was found.
    EXPECT_EQ(save(), before) << c.what;
  }
}

}  // namespace
