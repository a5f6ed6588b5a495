// The SPU's registers, transfers and interrupt, through its register file.
#include <cstring>

#include "spu_fixture.h"

namespace {

// Drives the SPU by register writes and checks what comes back through registers, status,
// interrupt bits, sound RAM and the event log. Some tests also set or read the core's fields
// directly, where a register can't show the effect. Register addresses for sound RAM count units
// of 8 bytes, while the core's transfer address and the logged addresses are in bytes.
constexpr uint32_t kVoice0CurrentLeft = 0x1F801E00;

TEST_F(SpuTest, FixedVolumeIsTwiceTheRegisterAndSweepModeKeepsIt) {
  voice_reg(0, kVoiceVolLeft, 0x4000);
  EXPECT_EQ(spu_read_register(kVoice0CurrentLeft), 0x8000u) << "0x4000 gives -32768";
  // A nonzero counter makes the restart by the next write visible.
  spu.volumes[0].left.counter = 1234;
  voice_reg(0, kVoiceVolLeft, 0x8000 | 0x7F);
  EXPECT_EQ(spu_read_register(kVoice0CurrentLeft), 0x8000u) << "sweep mode leaves the current volume";
  EXPECT_EQ(read(kVoiceVolLeft), 0x8000u) << "in sweep mode the register reads the current volume";
  EXPECT_EQ(spu.volumes[0].left.counter, 0) << "the sweep restarts";
}

TEST_F(SpuTest, KeyOnHighKeysNothingBeyondVoice23) {
  // The low byte stands for voices 16 to 23, so 0xFF00 would be voices 24 to 31 and keys nothing.
  // In 0x01FF the low eight bits count and bit 8 is dropped.
  reg(kRegKonHigh, 0xFF00);
  EXPECT_EQ(counters().key_on_count, 0u);
  reg(kRegKonHigh, 0x01FF);
  EXPECT_EQ(counters().key_on_count, 8u);
  SpuStatusSnapshot s;
  spu_status_snapshot(&s);
  EXPECT_EQ(s.active_mask, 0xFF0000u);
  EXPECT_EQ(s.kon, 0x00FF0000u) << "reported as 24 bits";
}

TEST_F(SpuTest, KeyOffOnlyReleasesActiveVoices) {
  reg(kRegKonLow, 0x0001);
  reg(kRegKoffLow, 0x0003);
  EXPECT_EQ(spu.voices[0].envelope_phase, kRelease);
  EXPECT_EQ(spu.voices[1].envelope_phase, kAttack);
  SpuEvent events[4];
  // Voice 1 was never keyed on, so its key-off bit changes no phase and logs no event.
  ASSERT_EQ(spu_events_copy(events, 4), 2u);
  EXPECT_EQ(events[0].kind, kSpuEventKeyOn);
  EXPECT_EQ(events[1].kind, kSpuEventKeyOff);
}

TEST_F(SpuTest, TransferAddressAtTheIrqAddressFiresOncePerAcknowledge) {
  reg(kRegIrqAddress, 0x100);
  reg(kRegControl, kCntIrq);
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  reg(kRegTransferAddress, 0x100);
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqSpu), 1u << kIrqSpu);
  EXPECT_EQ(read(kRegStatus) & 0x40, 0x40u);
  // Clearing i_stat is not the acknowledge: the SPU keeps its own flag, status bit 6, until
  // control is written without kCntIrq. While it is set, further hits raise nothing.
  psx_memory_map.i_stat = 0;
  reg(kRegTransferAddress, 0x100);
  EXPECT_EQ(psx_memory_map.i_stat, 0u) << "a second hit before the acknowledge";
  reg(kRegControl, 0);
  EXPECT_EQ(read(kRegStatus) & 0x40, 0u);
  reg(kRegControl, kCntIrq);  // checks the 2 bytes at the transfer address again
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqSpu), 1u << kIrqSpu);
  SpuEvent e[4];
  ASSERT_EQ(spu_events_copy(e, 4), 2u);
  EXPECT_EQ(e[0].kind, kSpuEventIrq);
  EXPECT_EQ(e[0].voice, 0xFF);
  // Register value 0x100 times 8 is byte address 0x800. The voice 0xFF above marks a hit that came
  // from no voice.
  EXPECT_EQ(e[0].address, 0x800u);
}

TEST_F(SpuTest, DataPortWritesCheckTheIrqAddress) {
  reg(kRegIrqAddress, 0x201);
  reg(kRegControl, kCntIrq);
  // Fills 0x1000 to 0x1007, all of unit 0x200. The next write lands at 0x1008, which is 0x201 * 8,
  // so it is the first to touch the interrupt address.
  upload(0x1000, std::vector<uint8_t>(8, 0x11));
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  reg(kRegTransferData, 0x2222);  // the first halfword of unit 0x201
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqSpu), 1u << kIrqSpu);
}

TEST_F(SpuTest, EndxHighReadsEightBits) {
  spu.endx = 0xFFFFFFFF;
  EXPECT_EQ(read(kRegEndxHigh), 0xFFu);
  EXPECT_EQ(read(kRegEndxLow), 0xFFFFu);
}

TEST_F(SpuTest, StatusBit11TogglesEvery256Samples) {
  reg(kRegControl, kCntEnable | 0x25);
  EXPECT_EQ(read(kRegStatus), 0x25u | 0x80u) << "bits 0-5 of SPUCNT and bit 5 again as bit 7";
  samples(256);
  EXPECT_EQ(read(kRegStatus) & 0x800, 0x800u);
  samples(256);
  EXPECT_EQ(read(kRegStatus) & 0x800, 0u);
}

TEST_F(SpuTest, DmaWordPastTheEndIsDroppedAndTheAddressWraps) {
  reg(kRegTransferAddress, 0xFFFF);  // 0x7FFF8
  reg(kRegTransferData, 0x1111);
  reg(kRegTransferData, 0x2222);
  reg(kRegTransferData, 0x3333);  // the port's last halfword: 0x7FFFC
  EXPECT_EQ(spu.transfer_address, 0x7FFFEu);
  // Four bytes from 0x7FFFE would end at 0x80002, past the 0x80000 bytes of RAM, so none are
  // stored. The address still advances and wraps to 2, where the next word goes.
  EXPECT_EQ(spu_transfer_write_word(0xAABBCCDD), 0x00002u);
  EXPECT_EQ(spu_ram[0x7FFFE], 0);
  EXPECT_EQ(spu_ram[0x00000], 0);
  spu_transfer_write_word(0x44332211);
  EXPECT_EQ(spu_ram[2], 0x11);
  EXPECT_EQ(spu_ram[5], 0x44);
  reg(kRegTransferAddress, 0);
  // Bytes 0 and 1 are still 0 and bytes 2 and 3 hold 0x11 and 0x22, read with the lowest address
  // in the lowest byte.
  EXPECT_EQ(spu_transfer_read_word(), 0x22110000u);
  reg(kRegTransferAddress, 0xFFFF);
  for (int i = 0; i < 3; ++i) reg(kRegTransferData, 0);
  EXPECT_EQ(spu_transfer_read_word(), 0u) << "a word that would run past the end reads 0";
}

TEST_F(SpuTest, RamCopyStopsAtTheEnd) {
  spu_ram[0x7FFFF] = 0x5A;
  uint8_t out[16] = {};
  // One byte is left before the end, so 1 of the 16 asked for is copied and the count says so.
  EXPECT_EQ(spu_ram_copy(0x7FFFF, out, 16), 1u);
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_EQ(spu_ram_copy(0x80000, out, 16), 0u);
  EXPECT_EQ(spu_ram_copy(0, nullptr, 16), 0u);
}

TEST_F(SpuTest, AddressesOutsideTheRangeAreIgnored) {
  spu_write_register(0x1F801E00, 0x1234);
  spu_write_register(0x1F801BFE, 0x1234);
  // The current volumes take 4 bytes for each of 24 voices, 0x60 in all, so 0x1F801E60 is the
  // first address after them.
  EXPECT_EQ(spu_read_register(0x1F801E60), 0u);
  EXPECT_EQ(spu_read_register(0x1F801BFE), 0u);
  SpuCore zero{};
  // Comparing the whole register array catches a stray write that landed on any register.
  EXPECT_EQ(std::memcmp(spu.regs, zero.regs, sizeof spu.regs), 0);
}

}  // namespace
