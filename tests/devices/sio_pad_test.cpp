// Pads on the wire: polls, configuration, mode lock and rumble, and the host
// side that writes the ports.
#include "sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Port 0 gets a pad whose button bytes and four stick values all differ, so a swapped or misplaced
// byte in a reply cannot pass unnoticed.
class SioPadTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_pad_set_connected(0, 1);
    sio_pad_set_buttons(0, 0xBEEF);
    sio_pad_set_sticks(0, 0x11, 0x22, 0x33, 0x44);
  }

  // The expected acknowledges are derived from the answer's length alone, so a test has to send
  // exactly as many bytes as it expects back.
  static void expect_reply(const Bytes& sent, const Bytes& answered) {
    const Exchange e = exchange(sent);
    EXPECT_EQ(e.rx, answered);
    EXPECT_EQ(e.acked, acked_but_last(answered.size()));
  }
};

TEST_F(SioPadTest, DigitalPoll) { expect_reply({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xEF, 0xBE}); }

TEST_F(SioPadTest, AnalogPollSendsRightStickFirst) {
  sio_pad_set_analog(0, 1, 0x11, 0x22, 0x33, 0x44);
  // The buttons go out low byte first, 0xBEEF as EF BE. The setter's third and fourth values, 33
  // 44, precede its first two, 11 22.
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22});
}

TEST_F(SioPadTest, DisconnectedPortAndBytesPastTheEndAnswerFF) {
  sio_pad_set_connected(0, 0);
  const Exchange absent = exchange({0x01, 0x42});
  EXPECT_EQ(absent.rx, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(absent.acked, (std::vector<bool>{false, false}));
  // SetUp connects port 0 alone, so port 1 has no pad and even 0x01 gets no acknowledge.
  const Exchange other_port = exchange({0x01, 0x42}, 1);
  EXPECT_EQ(other_port.acked, (std::vector<bool>{false, false}));
}

TEST_F(SioPadTest, ConfigurationModeLockAndRelease) {
  // Enter config mode on a digital pad: polls then answer F3 with the sticks.
  expect_reply({0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0xEF, 0xBE});
  // The pad is still digital, yet config mode stretches the reply from five bytes to nine.
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22});
  expect_reply({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00});
  // Analog with lock.
  expect_reply({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
  // The 0x01 in the 0x44 command chose analog and the 0x03 after it set the lock; 0x02 in the same
  // place releases it further down.
  EXPECT_EQ(sio_pad_type(0), 1);
  EXPECT_EQ(sio_pad_mode_locked(0), 1);
  expect_reply({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
  // A host request for digital waits while the lock holds.
  sio_pad_request_type(0, 0);
  // 0x73 instead of 0x41 shows that the request for type 0 did not land at the start of this
  // transfer.
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22});
  EXPECT_EQ(sio_pad_type(0), 1);
  // Unlock in config mode; the pending type lands at the first transfer outside it.
  expect_reply({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22});
  expect_reply({0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sio_pad_mode_locked(0), 0);
  sio_pad_request_type(0, 0);  // 0x44 dropped the request; the host repeats it every frame
  // The command that leaves config mode is itself still answered with F3, so the repeated request
  // stays pending until the poll after it.
  expect_reply({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
  expect_reply({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xEF, 0xBE});
  EXPECT_EQ(sio_pad_type(0), 0);
}

// Type 3 differs from the digital request above: it is applied at the next transfer although the
// lock is set, and it takes the lock away with it.
TEST_F(SioPadTest, NegconRequestLandsThroughTheModeLock) {
  sio_pad_set_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  exchange({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  exchange({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
  exchange({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  sio_pad_request_type(0, 3);
  exchange({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sio_pad_type(0), 3);
  EXPECT_EQ(sio_pad_mode_locked(0), 0);
}

TEST_F(SioPadTest, RumbleMapThenMotorValues) {
  sio_pad_set_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  // Five bytes are enough even on an analog pad: the fourth carries the 1, and the F3 in the next
  // reply shows that config mode was entered.
  exchange({0x01, 0x43, 0x00, 0x01, 0x00});
  // The reply carries the map as it was before this command, all FF, while the new map 00 01 is
  // being taken in.
  expect_reply({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
               {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  exchange({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  // The map ties the first motor byte, 0x7F, to the small motor and the second, 0xC0, to the large
  // one.
  exchange({0x01, 0x42, 0x00, 0x7F, 0xC0, 0, 0, 0, 0});
  uint8_t small = 0, large = 0;
  EXPECT_EQ(sio_pad_rumble(0, &small, &large), 0x7F);
  EXPECT_EQ(large, 0xC0);
  // The map is sent back on the next 0x4D.
  exchange({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  const Exchange e = exchange({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Bytes(e.rx.begin() + 3, e.rx.end()), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Unplugging through the setter has to stop the motors, or a pad plugged in later would start
  // with the old values.
  sio_pad_set_connected(0, 0);
  sio_pad_set_connected(0, 1);
  EXPECT_EQ(sio_pad_rumble(0, &small, &large), 0);
  EXPECT_EQ(large, 0);
}

TEST_F(SioPadTest, RumbleOnADisconnectedPortReadsZero) {
  sio_pad_set_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  exchange({0x01, 0x43, 0x00, 0x01, 0x00});
  exchange({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  exchange({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  exchange({0x01, 0x42, 0x00, 0x10, 0x20, 0, 0, 0, 0});
  // Writing the mask directly bypasses the setter, so the zeros must come from the check that
  // sio_pad_rumble makes itself. The 9s below prove that it writes both outputs instead of leaving
  // them alone.
  pad_bus.connected = 0;  // unplugged without the host clearing the motors
  uint8_t small = 9, large = 9;
  EXPECT_EQ(sio_pad_rumble(0, &small, &large), 0);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(large, 0);
}

TEST_F(SioPadTest, NegconAnswersOnlyPolls) {
  const PadRecord record{0x7FFF, {0x20, 0x40, 0x60, 0x90}, 3};
  sio_pad_apply_record(0, record);
  exchange({0x01, 0x42, 0x00});  // the pending type lands at the start
  uint8_t sticks[4], extra[3];
  sio_pad_sticks(0, sticks);
  sio_pad_extra_analog(0, extra);
  // Only the first axis stays in the sticks, with the rest centred at 0x80. The record's 0x40,
  // 0x60 and 0x90 move to the extra values in the order third, fourth, second, which is also their
  // order on the wire.
  EXPECT_EQ(Bytes(sticks, sticks + 4), (Bytes{0x20, 0x80, 0x80, 0x80}));
  EXPECT_EQ(Bytes(extra, extra + 3), (Bytes{0x60, 0x90, 0x40}));
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x23, 0x5A, 0xFF, 0x7F, 0x20, 0x60, 0x90, 0x40});
  // The ID still goes out, but 0x43 is not acknowledged, so the transfer ends there.
  expect_reply({0x01, 0x43}, {0xFF, 0x23});
}

// The dial is sent as a signed 16-bit offset from 0x80, low byte first: 0x90 gives 0x0010 and 0x70
// gives 0xFFF0. The direction compares it with the previous poll, not with the centre, so
// returning from 16 to 0 reports 2.
TEST_F(SioPadTest, JogconDialDirection) {
  sio_pad_set_type(0, 2, 0x90, 0x80, 0x80, 0x80);
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xE3, 0x5A, 0xEF, 0xBE, 0x10, 0x00, 0x01, 0x00});
  sio_pad_set_sticks(0, 0x80, 0x80, 0x80, 0x80);
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xE3, 0x5A, 0xEF, 0xBE, 0x00, 0x00, 0x02, 0x00});
  sio_pad_set_sticks(0, 0x70, 0x80, 0x80, 0x80);
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xE3, 0x5A, 0xEF, 0xBE, 0xF0, 0xFF, 0x02, 0x00});
}

TEST_F(SioPadTest, JogconPayloadCarriesTheForceNibble) {
  sio_pad_set_type(0, 2, 0x7F, 0x80, 0x80, 0x80);
  pad_ports[0].force_nibble = 0xA;
  // With the previous dial at 0, the stick value 0x7F gives -1 and direction 2, which joins the
  // force nibble as 0xA2.
  pad_ports[0].dial_previous = 0;
  sio_pad_jogcon_payload(0, 0xE3);
  EXPECT_EQ(Bytes(pad_bus.reply, pad_bus.reply + 8), (Bytes{0xE3, 0x5A, 0xEF, 0xBE, 0xFF, 0xFF, 0xA2, 0x00}));
  EXPECT_EQ(pad_ports[0].dial_previous, -1);
  sio_pad_jogcon_payload(0, 0xF3);
  EXPECT_EQ(pad_bus.reply[0], 0xF3) << "the caller's ID, config mode's included";
  EXPECT_EQ(pad_bus.reply[6], 0xA0) << "no turn since the last poll";
  const Bytes before(pad_bus.reply, pad_bus.reply + 8);
  // A port outside 0 and 1 must leave the reply buffer exactly as the last valid call filled it.
  for (int port : {-1, 2}) {
    sio_pad_jogcon_payload(port, 0xE3);
    EXPECT_EQ(Bytes(pad_bus.reply, pad_bus.reply + 8), before) << "port " << port;
  }
}

TEST_F(SioPadTest, ForbiddenConfigurationEndsAfterTheCommand) {
  sio_pad_allow_config(0, 0);
  expect_reply({0x01, 0x43}, {0xFF, 0xFF});
}

TEST_F(SioPadTest, HostModeLockLeavesConfigModeAndAnswersF3) {
  exchange({0x01, 0x43, 0x00, 0x01, 0x00});
  sio_set_pad_host_mode_lock(1);
  expect_reply({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xEF, 0xBE});
  // Under the host lock 0x43 gets a full F3 reply of zeros but does not enter config mode: the
  // next poll is answered 0x41 again.
  expect_reply({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
  expect_reply({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xEF, 0xBE});
  expect_reply({0x01, 0x44}, {0xFF, 0xFF});
  sio_set_pad_host_mode_lock(0);
}

TEST_F(SioPadTest, RequestedTypeWaitsForTheNextTransfer) {
  sio_pad_request_type(0, 0);
  EXPECT_EQ(pad_ports[0].pending_type, 0xFF) << "same type: nothing pending";
  ctrl(kCtrlSelectPort1);
  bool acked = false;
  transfer(0x01, &acked);
  sio_pad_request_type(0, 1);
  EXPECT_EQ(transfer(0x42, &acked), 0x41) << "not in the middle of a transfer";
  // Dropping the selection ends the open transfer; the pending type is then taken at the start of
  // the next one.
  ctrl(0);
  expect_reply({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22});
}

TEST_F(SioPadTest, InvalidPortsAreAnsweredNeutrally) {
  for (int port : {-1, 2, 7}) {
    sio_pad_set_buttons(port, 0);
    sio_pad_set_connected(port, 1);
    EXPECT_EQ(sio_pad_buttons(port), 0xFFFF);
    EXPECT_EQ(sio_pad_connected(port), 0);
    uint8_t sticks[4];
    sio_pad_sticks(port, sticks);
    EXPECT_EQ(sticks[0], 0x80);
  }
  // Bit 0 belongs to the pad from SetUp. A setter that shifted by an unchecked port would have
  // added a bit, such as 4 for port 2.
  EXPECT_EQ(pad_bus.connected, 1);
}

}  // namespace
