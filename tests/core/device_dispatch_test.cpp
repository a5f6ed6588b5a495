/*
 * Checks how the bus hands guest accesses to the devices: which address, value and lane mask each
 * one receives for every width tried. The fake devices record their calls, and each case compares
 * those records in order. Narrow accesses differ by device, being passed on plain, shifted into
 * their lane, merged with the register or dropped.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"
#include "tests/support/irq_lines.h"

namespace {

class DeviceDispatch : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
  }
  using W = FakeDevices::Write;
};

TEST_F(DeviceDispatch, SioByteWriteGoesToTheWordAddressUnshifted) {
  // The value is cut to its low byte 0x34 and sent to the word address 0x1F801048 without a shift.
  // The halfword below keeps its own address.
  psx_mem_write8(0x1F80104A, 0x1234);  // control, byte 2 of the mode word
  psx_mem_write16(0x1F80104A, 0xABCD);
  psx_mem_write8(0x1F801040, 0x42);  // data
  std::vector<W> expected = {{0x1F801048, 0x34, 0}, {0x1F80104A, 0xABCD, 0}, {0x1F801040, 0x42, 0}};
  EXPECT_EQ(fake_devices().sio_writes, expected);
}

TEST_F(DeviceDispatch, DmaNarrowWritesCarryTheirLane) {
  psx_mem_write32(0x1F8010F0, 0x11223344);
  // Offset 2 in the word shifts the value by 16 and gives mask 0xFFFF0000; the byte at offset 1 is
  // shifted by 8 with mask 0xFF00.
  psx_mem_write16(0x1F8010F6, 0xBEEF);
  psx_mem_write8(0x1F8010A9, 0x5A);
  std::vector<W> expected = {{0x1F8010F0, 0x11223344, 0xFFFFFFFF},
                             {0x1F8010F4, 0xBEEF0000, 0xFFFF0000},
                             {0x1F8010A8, 0x5A00, 0xFF00}};
  EXPECT_EQ(fake_devices().dma_writes, expected);
}

TEST_F(DeviceDispatch, WidthsATableLeavesOutChangeNothing) {
  psx_mem_write8(0x1F801C00, 0xFF);  // SPU: no byte writes
  psx_mem_write16(0x1F801C02, 0x1234);
  psx_mem_write32(0x1F801C04, 0x5678);
  std::vector<W> expected = {{0x1F801C02, 0x1234, 0}, {0x1F801C04, 0x5678, 0}};
  EXPECT_EQ(fake_devices().spu_writes, expected);
}

TEST_F(DeviceDispatch, MdecNarrowWritesMergeIntoTheRegister) {
  // A narrow write replaces only its lane of this value: 0xAA in byte 1 gives 0x1122AA44, 0xBBBB
  // in the upper half gives 0xBBBB3344. The fake keeps its register unchanged, so the second merge
  // and the reads still start from 0x11223344.
  fake_devices().mdec_register = 0x11223344;
  psx_mem_write8(0x1F801825, 0xAA);
  psx_mem_write16(0x1F801822, 0xBBBB);
  std::vector<W> expected = {{0x1F801824, 0x1122AA44, 0}, {0x1F801820, 0xBBBB3344, 0}};
  EXPECT_EQ(fake_devices().mdec_writes, expected);
  EXPECT_EQ(psx_mem_read16(0x1F801826), 0x1122u);
  EXPECT_EQ(psx_mem_read8(0x1F801823), 0x11u);
}

uint32_t read_width(uint32_t address, uint32_t width) {
  if (width == 4) return psx_mem_read32(address);
  if (width == 2) return psx_mem_read16(address);
  return psx_mem_read8(address);
}

TEST_F(DeviceDispatch, InterruptRegistersReadTheirLanesAndOnlyIstatReadsTickTheSio) {
  struct Case {
    uint32_t address, width, value, ticks;
  };
  const Case cases[] = {
      {0x1F801070, 4, 0x5A5, 1}, {0x1F801070, 2, 0x5A5, 1}, {0x1F801072, 2, 0x000, 1},
      {0x1F801070, 1, 0x0A5, 1}, {0x1F801071, 1, 0x005, 1}, {0x1F801074, 4, 0x3C3, 0},
      {0x1F801074, 2, 0x3C3, 0}, {0x1F801076, 2, 0x000, 0}, {0x1F801075, 1, 0x003, 0},
  };
  for (const Case& c : cases) {
    // Both the lines and the tick count are set anew for each case, so no read can affect the next
    // expectation.
    set_irq_lines(0x5A5, 0x3C3);
    fake_devices().sio_ack_ticks = 0;
    EXPECT_EQ(read_width(c.address, c.width), c.value) << std::hex << c.address << " width " << c.width;
    EXPECT_EQ(fake_devices().sio_ack_ticks, c.ticks) << std::hex << c.address << " width " << c.width;
  }
}

TEST_F(DeviceDispatch, ImaskWritesOfEveryWidthAreNotedToTheCardTrace) {
  psx_mem_write32(kIMaskAddress, 0x80);
  psx_mem_write16(0x1F801074, 0x0401);
  psx_mem_write8(0x1F801075, 0x00);
  // Each note holds the old and the new mask. The byte write clears bits 8 to 15 only, so 0x401
  // becomes 0x001.
  std::vector<W> expected = {{0x000, 0x080, 0}, {0x080, 0x401, 0}, {0x401, 0x001, 0}};
  EXPECT_EQ(fake_devices().card_imask_notes, expected);
  psx_mem_write32(kIStatAddress, 0);
  EXPECT_EQ(fake_devices().card_imask_notes.size(), 3u) << "I_STAT writes are not I_MASK changes";
}

}  // namespace
