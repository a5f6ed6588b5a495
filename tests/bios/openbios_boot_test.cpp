// OpenBIOS's reset, translated: the kernel in low RAM with its vectors,
// tables and control blocks, up to the boot code's call of the shell; the
// shell's screen; and the boot-skip tier returning from the shell call.
#include <utility>

#include "gpu/gpu.h"
#include "tests/bios/openbios_fixture.h"

namespace openbios {
namespace {

using OpenBiosBoot = OpenBiosTest;

// The address a lui/addiu pair at `at` loads, when the words are that pair
// for `reg` followed by jr reg and a nop.
uint32_t jump_target(uint32_t at, uint32_t reg) {
  const uint32_t w0 = word(at), w1 = word(at + 4);
  if ((w0 >> 16) != (0x3C00 | reg) || (w1 >> 16) != (0x2400 | reg << 5 | reg)) return 0;
  if (word(at + 8) != (0x08 | reg << 21) || word(at + 12) != 0) return 0;
  return (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
}

TEST_F(OpenBiosBoot, BuildsTheKernelInLowRamAndCallsTheShell) {
  boot();
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_GT(rec_bios_dispatch_counters.static_hits, 0u);
  EXPECT_EQ(tty(), "OpenBIOS kernel ready\n");

  // The exception vector in the form games and the runtime read, also at 0.
  const uint32_t vector[4] = {0x3C1A0000, 0x275A0C80, 0x03400008, 0};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(word(kRamVector + 4 * i), vector[i]) << i;
    EXPECT_EQ(word(4 * i), vector[i]) << i;
  }
  EXPECT_EQ(word(RAM_SIZE_WORD), 2u);
  // The three function vectors in their long form, each to its dispatcher.
  for (uint32_t v : {A_VECTOR, B_VECTOR, C_VECTOR}) {
    const uint32_t target = jump_target(v, 8);
    EXPECT_GE(target, uint32_t(KERNEL_TEXT)) << std::hex << v;
    EXPECT_LT(target, uint32_t(KERNEL_POINTERS)) << std::hex << v;
  }
  // The A table, every entry a kernel function.
  for (uint32_t i = 0; i < A_TABLE_ENTRIES; ++i) {
    const uint32_t f = word(A_TABLE + 4 * i);
    EXPECT_TRUE(f >= KERNEL_TEXT && f < KERNEL_POINTERS) << std::hex << i << " " << f;
  }

  // Control blocks in the kernel heap: the boot thread is the current one.
  const uint32_t pcb = word(TABLE_OF_TABLES + 0x08);
  const uint32_t tcbs = word(TABLE_OF_TABLES + 0x10);
  EXPECT_EQ(word(TABLE_OF_TABLES + 0x14), 4 * kTcbBytes);
  EXPECT_EQ(word(TABLE_OF_TABLES + 0x24), 16 * 28u);
  EXPECT_EQ(word(pcb), tcbs);
  EXPECT_EQ(psx_guest_current_tcb(&ctx), tcbs);
  EXPECT_EQ(psx_guest_tcb_status(&ctx, tcbs), kTcbInUse);
  EXPECT_EQ(psx_guest_tcb_status(&ctx, tcbs + kTcbBytes), kTcbFree);
  const uint32_t evcbs = word(TABLE_OF_TABLES + 0x20);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(word(evcbs + 28 * i + 4), 0u) << i;
  // Four root-counter handlers at priority 1, the default handler at 3.
  const uint32_t chains = word(TABLE_OF_TABLES);
  uint32_t handlers = 0;
  for (uint32_t e = word(chains + 8); e != 0; e = word(e)) ++handlers;
  EXPECT_EQ(handlers, 4u);
  EXPECT_NE(word(chains + 24), 0u);
  EXPECT_EQ(word(word(chains + 24)), 0u);
  // Interrupts stay off until a program turns them on.
  EXPECT_EQ(ctx.cop0[kCop0Sr] & 1, 0u);
  EXPECT_EQ(psx_memory_map.i_mask, 0u);
}

// Without a disc the shell fills the screen, asks for one in text and waits.
TEST_F(OpenBiosBoot, TheShellShowsItsScreenAndWaits) {
  boot(SHELL_WAIT);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(tty(), "OpenBIOS kernel ready\nOpenBIOS shell: insert a disc\n");
  // 0x402010 (blue 0x40, green 0x20, red 0x10) in 15 bits.
  const uint16_t fill = 2 | 4 << 5 | 8 << 10;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{160, 120}, std::pair{319, 239}}) {
    EXPECT_EQ(gpu_vram_peek(x, y), fill) << x << "," << y;
  }
  EXPECT_NE(gpu_vram_peek(320, 0), fill);
  EXPECT_NE(gpu_vram_peek(0, 240), fill);
  const uint16_t text = 28 | 28 << 5 | 28 << 10;
  int text_pixels = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) text_pixels += gpu_vram_peek(x, y) == text;
  }
  EXPECT_GT(text_pixels, 300);
}

TEST_F(OpenBiosBoot, TheBootSkipTierReturnsFromTheShellCall) {
  psx_bios_hle_configure(0, 1);
  ASSERT_EQ(psx_bios_boot_skip_enabled(), 1);
  const uint64_t first = psx_bios_hle_ring_total();
  boot(SHELL_RETURN);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(tty(), "OpenBIOS kernel ready\n") << "the shell ran";
  bool skipped = false;
  for (uint64_t i = first; i < psx_bios_hle_ring_total(); ++i) {
    const HleCallRecord* r = psx_bios_hle_ring_at(i);
    if (r && r->route == 2 && r->vec == (SHELL_ENTRY & 0x1FFFFFFF)) skipped = true;
  }
  EXPECT_TRUE(skipped);
  psx_bios_hle_configure(0, 0);
}

}  // namespace
}  // namespace openbios
