// Memory cards on the wire: read, write and identify byte for byte, with the
// card file behind them.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sends memory card commands through the emulated serial port byte by byte and checks replies,
// acknowledges, counters and the file on disk. A test builds its bytes, often with read_command or
// write_command, and exchange() selects the port, sends them and releases it, giving one reply and
// one acknowledge flag per byte. frame_of reads the image in memory and file_bytes the disk, so a
// write can be followed to both. Card slots, counters and the file writer are global, so SetUp
// mounts first and counts are compared with an earlier snapshot.
Bytes file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The start value carries the two address bytes, which the card's checksum covers too: for frame
// 0x123 it is 0x01 ^ 0x23 = 0x22.
uint8_t xor_of(const Bytes& bytes, uint8_t start) {
  for (uint8_t b : bytes) start ^= b;
  return start;
}

class SioCardTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    folder = test_own_dir() + "cards";
    memcard_mount_default(folder.c_str());
    ASSERT_TRUE(memcard_present(0));
  }
  void TearDown() override {
    // The writer is global, so one left installed by a test would also serve the saves of the
    // next.
    memcard_set_file_writer(nullptr);
    SioTest::TearDown();
  }

  std::string card1() const { return folder + "/card1.mcd"; }

  static Bytes frame_of(uint32_t frame) {
    Bytes b(kMemcardFrameBytes);
    EXPECT_EQ(memcard_read_frame(0, frame, b.data()), 0);
    return b;
  }

  static Bytes read_command(uint8_t msb, uint8_t lsb) {
    Bytes sent = {0x81, 'R', 0, 0, msb, lsb};
    // 10 bytes of header and address echo, 128 of data, the checksum and the end status make 140;
    // the bytes after the address are only clocks for the replies.
    sent.resize(140, 0);
    return sent;
  }

  // Makes 6 + 128 + 4 = 138 bytes. The checksum comes from the caller so that a test can send a
  // wrong one.
  static Bytes write_command(uint8_t msb, uint8_t lsb, const Bytes& data, uint8_t checksum) {
    Bytes sent = {0x81, 'W', 0, 0, msb, lsb};
    sent.insert(sent.end(), data.begin(), data.end());
    sent.insert(sent.end(), {checksum, 0, 0, 0});
    return sent;
  }

  static Bytes pattern() {
    Bytes data(kMemcardFrameBytes);
    // 3 is odd, so the 128 values (1, 4, 7 and on, modulo 256) are all different and a shifted or
    // swapped byte shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3 + 1);
    return data;
  }

  std::string folder;
};

TEST_F(SioCardTest, ReadSequenceByteForByte) {
  const Bytes frame = frame_of(1);
  const SioCardCounters before = sio_card_counters();
  const uint32_t closed_before = sio_card_txn_ring(nullptr, nullptr, nullptr);
  const Exchange e = exchange(read_command(0x00, 0x01));
  Bytes expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x01};
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back(xor_of(frame, 0x00 ^ 0x01));
  expected.push_back('G');
  EXPECT_EQ(e.rx, expected);
  EXPECT_EQ(e.acked, acked_but_last(140));
  const SioCardCounters c = sio_card_counters();
  EXPECT_EQ(c.mc_probes - before.mc_probes, 1u);
  EXPECT_EQ(c.mc_reads - before.mc_reads, 1u);
  EXPECT_EQ(c.mc_read_done - before.mc_read_done, 1u);
  // The transaction log holds every pair from 81/FF to the end status.
  const SioCardTxn* ring = nullptr;
  uint32_t index = 0;
  int32_t open = 0;
  const uint32_t closed = sio_card_txn_ring(&ring, &index, &open);
  ASSERT_EQ(closed - closed_before, 1u);
  EXPECT_EQ(open, 0);
  // index is one past the newest record. The mask wraps it, so index 0 leads to the last record of
  // the ring; this needs a power of two as the size.
  const SioCardTxn& t = ring[(index - 1) & (kSioTxnRecords - 1)];
  EXPECT_EQ(t.count, 140);
  EXPECT_EQ(t.end_reason, kTxnCompleted);
  EXPECT_EQ(t.sector, 1);
  EXPECT_EQ(Bytes(t.answered, t.answered + 140), expected);
}

TEST_F(SioCardTest, WriteSequenceReachesTheFileAndClearsFlag) {
  const Bytes data = pattern();
  const uint8_t checksum = xor_of(data, 0x01 ^ 0x23);
  const Exchange e = exchange(write_command(0x01, 0x23, data, checksum));
  // Each address byte is echoed one byte late: 0x01 answers the low address byte and 0x23 the
  // first data byte. The other 127 data bytes and the checksum are answered with 0.
  Bytes expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x23};
  expected.insert(expected.end(), 127, 0x00);
  expected.insert(expected.end(), {0x00, 0x5C, 0x5D, 'G'});
  EXPECT_EQ(e.rx, expected);
  EXPECT_EQ(e.acked, acked_but_last(138));
  EXPECT_EQ(frame_of(0x123), data);
  const Bytes file = file_bytes(card1());
  ASSERT_EQ(file.size(), kMemcardBytes);
  // Frame 0x123 is 291, so its bytes start at 291 * 128 = 37248 in the file.
  EXPECT_EQ(Bytes(file.begin() + 0x123 * 128, file.begin() + 0x124 * 128), data);
  // FLAG is 0 after a completed write.
  EXPECT_EQ(exchange({0x81, 'S', 0, 0, 0, 0, 0, 0}).rx, (Bytes{0xFF, 0x00, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
}

TEST_F(SioCardTest, BadChecksumEndsWithNAndLeavesTheImage) {
  const Bytes before = frame_of(5);
  const Bytes data = pattern();
  // One too high is wrong for any data; the cast turns 0xFF + 1 into 0.
  const Exchange e = exchange(write_command(0x00, 0x05, data, uint8_t(xor_of(data, 0x05) + 1)));
  EXPECT_EQ(e.rx.back(), 'N');
  EXPECT_EQ(frame_of(5), before);
}

TEST_F(SioCardTest, SectorPastTheEnd) {
  // Address 0x0400 is 1024, the first frame past the 131072 / 128 = 1024 that exist.
  const Exchange read = exchange(read_command(0x04, 0x00));
  EXPECT_EQ(Bytes(read.rx.begin() + 10, read.rx.begin() + 138), Bytes(128, 0xFF));
  // The 128 bytes of 0xFF cancel out in pairs, so the checksum is just the address, 0x04 ^ 0x00.
  EXPECT_EQ(read.rx[138], 0x04);
  EXPECT_EQ(read.rx[139], 0xFF);
  const Bytes data = pattern();
  const Exchange write = exchange(write_command(0x04, 0x00, data, xor_of(data, 0x04)));
  EXPECT_EQ(write.rx.back(), 0xFF);
}

TEST_F(SioCardTest, IdentifyAndRefusedCommand) {
  const Exchange id = exchange({0x81, 'S', 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(id.rx, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
  EXPECT_EQ(id.acked, acked_but_last(8));
  const Exchange refused = exchange({0x81, 'X', 0});
  EXPECT_EQ(refused.rx, (Bytes{0xFF, 0xFF, 0xFF}));
  // The card acknowledges its address byte, then drops out at the unknown command, so the byte
  // after it is not acknowledged either.
  EXPECT_EQ(refused.acked, (std::vector<bool>{true, false, false}));
}

TEST_F(SioCardTest, NoImageNoAcknowledge) {
  const SioCardCounters before = sio_card_counters();
  const Exchange e = exchange({0x81, 'R'}, 1);
  memcard_set_path(1, "");
  const Exchange absent = exchange({0x81, 'R'}, 1);
  EXPECT_EQ(absent.rx, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(absent.acked, (std::vector<bool>{false, false}));
  EXPECT_EQ(e.acked[0], true);
  EXPECT_EQ(sio_card_counters().mc_probes, before.mc_probes + 2);
  // Both 0x81 bytes count as probes, but only the one sent while slot 1 had an image is
  // acknowledged.
  EXPECT_EQ(sio_card_counters().mc_acks, before.mc_acks + 1);
}

TEST_F(SioCardTest, ReleaseOrResetMidReadStartsAFreshCommand) {
  for (bool by_reset : {false, true}) {
    ctrl(kCtrlSelectPort1);
    bool acked = false;
    // Twelve bytes pass the ten of the header and two of the data, so the read is broken off
    // inside the frame.
    for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}) transfer(b, &acked);
    EXPECT_EQ(card.live.state, 10u);
    if (by_reset) {
      ctrl(0x40);
      const SioCardTxn* ring = nullptr;
      uint32_t index = 0;
      sio_card_txn_ring(&ring, &index, nullptr);
      EXPECT_EQ(ring[(index - 1) & (kSioTxnRecords - 1)].end_reason, kTxnPortReset);
    }
    ctrl(0);
    EXPECT_FALSE(sio_exchange_active());
    const Exchange e = exchange({0x81, 'S', 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(e.rx, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
  }
}

TEST_F(SioCardTest, FailedSaveIsNotReportedGoodAndIsRetried) {
  const Bytes before = file_bytes(card1());
  // The folder turns into a file: no temporary file can be made beside the card.
  const std::string moved = folder + ".away";
  ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
  std::FILE* blocker = std::fopen(folder.c_str(), "wb");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  const Bytes data = pattern();
  testing::internal::CaptureStderr();
  const Exchange first = exchange(write_command(0x00, 0x40, data, xor_of(data, 0x40)));
  const Exchange second = exchange(write_command(0x00, 0x41, data, xor_of(data, 0x41)));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.rx.back(), 'N');
  EXPECT_EQ(second.rx.back(), 'N');
  EXPECT_NE(said.find("memory card 1: cannot save to " + card1()), std::string::npos) << said;
  // Searches again from just after the first match. This relies on the check above: with no first
  // match, npos + 1 is 0 and the search would simply start over.
  EXPECT_EQ(said.find("cannot save", said.find("cannot save") + 1), std::string::npos) << "said once: " << said;
  int32_t dirty = 0;
  memcard_status(0, nullptr, 0, nullptr, nullptr, &dirty);
  EXPECT_EQ(dirty, 1);
  // The folder comes back; the exit flush writes both frames.
  ASSERT_EQ(std::remove(folder.c_str()), 0);
  ASSERT_EQ(std::rename(moved.c_str(), folder.c_str()), 0);
  // Still the old bytes here, which shows that the flush below is what writes the two frames.
  EXPECT_EQ(file_bytes(card1()), before);
  memcard_flush_all();
  const Bytes after = file_bytes(card1());
  ASSERT_EQ(after.size(), kMemcardBytes);
  EXPECT_EQ(Bytes(after.begin() + 0x40 * 128, after.begin() + 0x41 * 128), data);
  EXPECT_EQ(Bytes(after.begin() + 0x41 * 128, after.begin() + 0x42 * 128), data);
}

// Dies between writing the temporary file and moving it over the card.
bool crash_before_move(const std::filesystem::path& target, const void* data, size_t size, std::string& error) {
  std::FILE* f = std::fopen((target.string() + ".tmp-crashed").c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  error = "crashed";
  // False makes the save count as failed, although the temporary file is complete.
  return false;
}

TEST_F(SioCardTest, CrashBeforeTheMoveKeepsTheOldImageWhole) {
  const Bytes old_image = file_bytes(card1());
  // Set only after SetUp has mounted, so the blank card was made by the normal writer and is the
  // old image to keep.
  memcard_set_file_writer(crash_before_move);
  const Bytes data = pattern();
  testing::internal::CaptureStderr();
  exchange(write_command(0x00, 0x50, data, xor_of(data, 0x50)));
  testing::internal::GetCapturedStderr();
  const Bytes half_done = file_bytes(card1() + ".tmp-crashed");
  ASSERT_EQ(half_done.size(), kMemcardBytes);
  EXPECT_EQ(Bytes(half_done.begin() + 0x50 * 128, half_done.begin() + 0x51 * 128), data) << "the new image was written";
  EXPECT_EQ(file_bytes(card1()), old_image);
  // After the restart the card is the old one, whole.
  memcard_set_file_writer(nullptr);
  // Mounting again reads the file anew, so the frame that was only in memory must be gone.
  memcard_mount_default(folder.c_str());
  ASSERT_TRUE(memcard_present(0));
  Bytes image(kMemcardBytes);
  ASSERT_EQ(memcard_copy_image(0, image.data()), 0);
  EXPECT_EQ(image, old_image);
}

}  // namespace
