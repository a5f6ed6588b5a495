/*
 * Issues guest-style loads and stores at I/O register addresses and checks how they are decoded,
 * merged into registers and reflected elsewhere. The effects are read back from shared machine
 * state: the pending and mask words in psx_memory_map, the Cause register of the fixture's
 * context, the scheduler, and several counters. Steps within a test build on each other, since a
 * later store often starts from the value an earlier one left.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/core.h"
#include "machine_fixture.h"
#include "tests/support/irq_lines.h"

namespace {

using IoDispatch = MachineTest;

// One store to the interrupt status register; width is in bytes, and before and after are the
// pending lines around the store.
struct IstatCase {
  uint32_t address;
  uint32_t width;
  uint32_t value;
  uint32_t before;
  uint32_t after;
};

// A width other than 4, 2 or 1 stores nothing, so a mistyped case would leave the register as it
// was.
void write_width(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 4) psx_mem_write32(address, value);
  if (width == 2) psx_mem_write16(address, value);
  if (width == 1) psx_mem_write8(address, value);
}

TEST_F(IoDispatch, IstatWritesOnlyAcknowledge) {
  const IstatCase cases[] = {
      {0x1F801070, 4, 0xFFFFFFFE, 0x7FF, 0x7FE},  // clears only bit 0
      {0x1F801070, 4, 0xFFFF0000, 0x7FF, 0x000},  // clears bits 0-10
      {0x1F801070, 4, 0xFFFFFFFF, 0x005, 0x005},  // never sets a bit
      {0x1F801070, 2, 0xFFFB, 0x7FF, 0x7FB},      // halfword lane 0
      {0x1F801072, 2, 0x0000, 0x7FF, 0x7FF},      // upper lane holds no line
      {0x1F801071, 1, 0xFB, 0x7FF, 0x3FF},        // byte lane 1 clears bit 10
      {0x1F801073, 1, 0x00, 0x7FF, 0x7FF},
  };
  // A zero bit acknowledges its line and a one bit keeps it, within the stored lane only: 0xFB at
  // byte 1 acts as 0xFBFF, and 0x7FF & 0xFBFF is 0x3FF.
  for (const IstatCase& c : cases) {
    set_irq_lines(c.before, psx_memory_map.i_mask);
    write_width(c.address, c.value, c.width);
    EXPECT_EQ(psx_memory_map.i_stat, c.after) << std::hex << c.address << " " << c.value;
  }
}

TEST_F(IoDispatch, VblankAcknowledgeIsCounted) {
  uint64_t before = psx_io_vblank_ack_count();
  set_irq_lines(1, psx_memory_map.i_mask);
  psx_mem_write32(kIStatAddress, 0xFFFFFFFE);
  // Bit 0 is already clear here, so this repeat must not count as a second acknowledge.
  psx_mem_write32(kIStatAddress, 0xFFFFFFFE);
  EXPECT_EQ(psx_io_vblank_ack_count(), before + 1);
}

TEST_F(IoDispatch, ImaskKeepsElevenBitsAndTracesBit7) {
  psx_mem_write32(kIMaskAddress, 0xFFFFFFFF);
  EXPECT_EQ(psx_memory_map.i_mask, 0x7FFu);
  psx_mem_write16(0x1F801076, 0x00FF);
  EXPECT_EQ(psx_memory_map.i_mask, 0x7FFu) << "upper halfword lies above bit 10";
  psx_mem_write8(0x1F801075, 0x00);
  EXPECT_EQ(psx_memory_map.i_mask, 0x0FFu);

  // Baselines are taken while the mask is 0x0FF. Bit 7 is thus already set, and of the three
  // stores below the first changes nothing, the second clears it and the third sets it.
  uint32_t sets = psx_irq_imask_bit7_sets(), clears = psx_irq_imask_bit7_clears();
  psx_mem_write32(kIMaskAddress, 0x080);
  psx_mem_write32(kIMaskAddress, 0x000);
  psx_mem_write32(kIMaskAddress, 0x080);
  EXPECT_EQ(psx_irq_imask_bit7_clears(), clears + 1);
  EXPECT_EQ(psx_irq_imask_bit7_sets(), sets + 1);

  int32_t position = 0;
  uint32_t total = 0;
  // The trace entry takes its pc from this global, which is set by hand here and zeroed again at
  // the end.
  last_store_pc = 0x80012345;
  psx_mem_write8(0x1F801074, 0x01);
  const ImaskTraceEntry* ring = psx_irq_imask_trace(&position, &total);
  // The position is the slot after the newest entry; adding the ring size before subtracting one
  // keeps the index from going negative when position is 0.
  const ImaskTraceEntry& e = ring[(position + int32_t(kImaskTraceEntries) - 1) % int32_t(kImaskTraceEntries)];
  EXPECT_EQ(e.old_mask, 0x080u);
  EXPECT_EQ(e.new_mask, 0x001u);
  EXPECT_EQ(e.width, 8);
  EXPECT_EQ(e.bit7_cleared, 1);
  EXPECT_EQ(e.pc, 0x80012345u);
  last_store_pc = 0;
}

TEST_F(IoDispatch, CauseMirrorsPendingEnabledLines) {
  psx_irq_raise(kIrqCdrom, 0);
  EXPECT_EQ(ctx.cop0[kCop0Cause] & kCauseIp2, 0u);
  psx_mem_write32(kIMaskAddress, 1u << kIrqCdrom);
  EXPECT_NE(ctx.cop0[kCop0Cause] & kCauseIp2, 0u);
  psx_mem_write16(kIStatAddress, 0);
  EXPECT_EQ(ctx.cop0[kCop0Cause] & kCauseIp2, 0u);
  // The store above left no line pending, so the whole status word can be compared with this
  // single bit.
  psx_irq_raise(12, 0);
  EXPECT_EQ(psx_memory_map.i_stat, 1u << 12) << "a line above 10 sets its bit";
  psx_mem_write32(kIMaskAddress, 0x7FF);
  EXPECT_EQ(ctx.cop0[kCop0Cause] & kCauseIp2, 0u) << "but never reaches IP2";
}

TEST_F(IoDispatch, CoreRegistersMergeLanes) {
  psx_mem_write32(0x1F801008, 0x11223344);
  // Byte 2 of the little-endian word is replaced and the other three survive.
  psx_mem_write8(0x1F80100A, 0xAA);
  EXPECT_EQ(psx_mem_read32(0x1F801008), 0x11AA3344u);
  EXPECT_EQ(psx_mem_read16(0x1F80100A), 0x11AAu);
  psx_mem_write16(0x1F801062, 0xBEEF);
  EXPECT_EQ(psx_mem_read32(0x1F801060), 0xBEEF0000u);
  EXPECT_EQ(psx_mem_read8(0x1F801063), 0xBEu);
  EXPECT_EQ(psx_mem_read32(0x1F801064), 0u) << "only 0x1F801060 decodes for words";
}

TEST_F(IoDispatch, RootCounterRegistersAreReachedByEveryWidthTheTableGives) {
  psx_mem_write32(0x1F801128, 0x1234);  // counter 2 target
  EXPECT_EQ(psx_mem_read16(0x1F801128), 0x1234u);
  psx_mem_write8(0x1F801129, 0x56);     // byte: read, merge lane, write back
  // The byte lands in bits 8-15, turning 0x1234 into 0x5634.
  EXPECT_EQ(psx_mem_read32(0x1F801128), 0x5634u);
  // A byte load yields 0 even though the low byte of the target is 0x34.
  EXPECT_EQ(psx_mem_read8(0x1F801128), 0u);
}

// Bytes sent to the serial port's transmit register are the guest's TTY;
// other widths and neighbouring registers of the region are not.
TEST_F(IoDispatch, TtyTransmitBytesAreCapturedAsCharacterOutput) {
  psx_tty_reset();
  // This address and the next are uncached and physical views of the same register, so both bytes
  // are captured in order.
  psx_mem_write8(0xBF802023, 'o');
  psx_mem_write8(0x1F802023, 'k');
  psx_mem_write8(0x1F802022, 'x');
  psx_mem_write32(0x1F802020, 'y');
  psx_mem_write16(0x1F802022, 'z');
  char tail[8] = {};
  uint64_t total = 0;
  EXPECT_EQ(psx_tty_tail(tail, sizeof tail, &total), 2u);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(std::string(tail, 2), "ok");
  EXPECT_EQ(psx_mem_read8(0x1F802023), 0u);
}

TEST_F(IoDispatch, IoAccessRunsDueEventsFirst) {
  psx_scheduler.batch = 40;
  // The loaded value is irrelevant; the access itself must fold the 40 batched cycles into the
  // clock.
  psx_mem_read32(0x1F801814);
  EXPECT_EQ(psx_scheduler.batch, 0u);
  EXPECT_EQ(psx_scheduler.cycle, 40u);
  EXPECT_EQ(psx_vblank_accum_get(), 40u) << "devices were stepped to the current cycle";
}

// Whatever a guest writes wherever it writes it, the host keeps running.
TEST_F(IoDispatch, ArbitraryGuestStoresToEveryRegisterAreSafe) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (uint32_t a = 0x1F801000; a < 0x1F803000; a += 1) {
    uint32_t value = rng();
    // The GPU ports halt the emulation on unknown commands, as the console's
    // GPU would hang: random words there are not safe by design.
    if (a >= 0x1F801810 && a < 0x1F801818) continue;
    // Wider stores are made only at their natural alignment, while the byte store reaches every
    // address not skipped above.
    if ((a & 3) == 0) psx_mem_write32(a, value);
    if ((a & 1) == 0) psx_mem_write16(a, value);
    psx_mem_write8(a, value);
    psx_mem_read32(a & ~3u);
    psx_mem_read16(a & ~1u);
    psx_mem_read8(a);
  }
  EXPECT_EQ(psx_memory_map.i_mask & ~kIrqLinesMask, 0u);
  // DICR's force bit and master enable raise the DMA line from a store.
  EXPECT_EQ(psx_memory_map.i_stat & ~(1u << kIrqDma), 0u) << "no other store raises a line";
}

}  // namespace
