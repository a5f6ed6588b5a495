/*
 * Drives the guest memory bus through loads and stores and checks where each address lands: RAM
 * and its mirrors, scratchpad, BIOS ROM, cache control and unbacked regions. Most cases share the
 * fixture's ctx and the global memory map, and the bus reads the cache isolation bit through a
 * pointer to ctx's SR. A case that changes the RAM size or the SR pointer therefore puts it back
 * before it ends. Later cases cover RAM clearing, BIOS loading and the guest TTY.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/core.h"
#include "core/zero_fill.h"
#include "machine_fixture.h"

namespace {

using Bus = MachineTest;

TEST_F(Bus, ContextStartsAtResetVectorWithBusSlots) {
  EXPECT_EQ(ctx.pc, kBiosResetVector);
  EXPECT_EQ(ctx.cop0[kCop0Sr], 0x00400000u);
  EXPECT_EQ(ctx.load_pending_target, kLoadNoTarget);
  EXPECT_EQ(ctx.read32, &psx_mem_read32);
  EXPECT_EQ(ctx.write8, &psx_mem_write8);
  // Little-endian layout: of 0xCAFEBABE the byte at +0 is 0xBE and the halfword at +2 is 0xCAFE.
  ctx.write32(0x80001234, 0xCAFEBABE);
  EXPECT_EQ(ctx.read16(0x80001236), 0xCAFEu);
  EXPECT_EQ(ctx.read8(0x80001234), 0xBEu);
}

TEST_F(Bus, RamMirrorsFollowTheSelectedSize) {
  psx_mem_write8(0x00000000, 0x11);
  EXPECT_EQ(psx_mem_read8(0x00200000), 0x11u) << "2 MB repeats every 2 MB";
  // Dropping the segment bits leaves 0x00600000, three times 2 MB, so this is offset 0 again.
  EXPECT_EQ(psx_mem_read8(0xA0600000), 0x11u);
  psx_mem_write8(0x007FFFFF, 0x22);
  EXPECT_EQ(psx_mem_read8(0x001FFFFF), 0x22u);

  psx_mem_set_8mb_ram(1);
  psx_mem_apply_ram_size();
  EXPECT_TRUE(psx_mem_ram_is_8mb());
  // Physical 0x00200000 was a mirror of offset 0 under 2 MB, so the 0x11 written earlier must
  // survive this store.
  psx_mem_write8(0x80200000, 0x33);
  EXPECT_EQ(psx_mem_read8(0x00000000), 0x11u) << "8 MB: a separate byte";
  EXPECT_EQ(psx_mem_read8(0x00200000), 0x33u);
  psx_mem_write8(0x007FFFFF, 0x44);
  EXPECT_EQ(psx_mem_read8(0x007FFFFF), 0x44u);
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
}

struct ReadCase {
  uint32_t address;
  uint32_t width;
  uint32_t expected;
};

// Returns each width as a uint32_t so that one table can hold all expectations; a width other than
// 4 or 2 becomes a byte read.
uint32_t read_width(uint32_t address, uint32_t width) {
  if (width == 4) return psx_mem_read32(address);
  if (width == 2) return psx_mem_read16(address);
  return psx_mem_read8(address);
}

TEST_F(Bus, UnbackedRegionsReadTheirDefinedValues) {
  // A nonzero value tells a real cache control read from the zeros of the region around it; only
  // the word read returns it, the halfword read at the same address gives 0.
  psx_memory_map.cache_control = 0x1234;
  const ReadCase cases[] = {
      {0x1F000010, 4, 0xFFFFFFFF}, {0x1F000010, 2, 0xFFFF}, {0x1F000010, 1, 0xFF},  // EXP1 open bus
      {0x9F7FFFFC, 4, 0xFFFFFFFF},                                                  // its last word
      {0x00800010, 4, 0},          {0x00FFFFFC, 4, 0},                               // extra, unallocated
      {0x01000000, 4, 0},          {0x1F804000, 4, 0},                               // nothing
      {0xC0000000, 4, 0},          {0xFFFE0130, 2, 0},   {0xFFFE0130, 4, 0x1234},  // KSEG2, cache control
      {0x1F802040, 4, 0},          {0x1F802040, 2, 0},                               // EXP2
      {0x1F801100, 1, 0},                                                            // root counter byte
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_width(c.address, c.width), c.expected) << std::hex << c.address << " width " << c.width;
  }
}

TEST_F(Bus, BiosRomReadsTheImageAndIgnoresStores) {
  const uint8_t* rom = psx_memory_map.bios_rom;
  EXPECT_EQ(psx_mem_read32(0xBFC00000), psx_load32(rom));
  EXPECT_EQ(psx_mem_read8(0x9FC7FFFF), rom[kBiosRomBytes - 1]);
  // Storing the complement changes all 32 bits, so a store that landed could not go unnoticed.
  uint32_t before = psx_mem_read32(0xBFC00100);
  psx_mem_write32(0xBFC00100, ~before);
  EXPECT_EQ(psx_mem_read32(0xBFC00100), before);
  // The checksum is the sum of the ROM's words modulo 2^32; carries out of the top bit are
  // dropped.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kBiosRomBytes; i += 4) sum += psx_load32(rom + i);
  EXPECT_EQ(psx_mem_bios_checksum(), sum);
}

TEST_F(Bus, ScratchpadAndCacheControl) {
  // This is the last word of the 1 KiB scratchpad: its low byte 0x04 goes to offset 0x3FC and its
  // high byte 0x01 to 0x3FF.
  psx_mem_write32(0x1F8003FC, 0x01020304);
  EXPECT_EQ(psx_mem_read8(0x9F8003FF), 0x01u);
  EXPECT_EQ(psx_mem_scratchpad()[0x3FC], 0x04u);
  psx_mem_write32(0xFFFE0130, 0x1E988);
  EXPECT_EQ(psx_memory_map.cache_control, 0x1E988u);
  psx_mem_write16(0xFFFE0130, 0);  // halfword: KSEG2, ignored
  EXPECT_EQ(psx_memory_map.cache_control, 0x1E988u);
}

TEST_F(Bus, IsolatedCacheStoresNeverReachRam) {
  psx_mem_write32(0x80001000, 0x11111111);
  ctx.cop0[kCop0Sr] |= kSrIsolateCache;
  psx_mem_write32(0x80001000, 0x22222222);
  psx_mem_write16(0x80001004, 0x3333);
  psx_mem_write8(0x80001006, 0x44);
  // Loads still return RAM while the cache is isolated, which is what lets the test see that the
  // stores went elsewhere.
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x11111111u);
  EXPECT_EQ(psx_mem_read16(0x80001004), 0u);

  // The field is set directly because a guest store to 0xFFFE0130 would itself be dropped while SR
  // isolates the cache.
  psx_memory_map.cache_control = 0x80;  // route isolated stores to the scratchpad
  psx_mem_write32(0x80001000, 0xA1B2C3D4);
  EXPECT_EQ(psx_load32(psx_mem_scratchpad()), 0xA1B2C3D4u);
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x11111111u);

  psx_mem_write32(0xFFFE0130, 0x800);
  EXPECT_EQ(psx_memory_map.cache_control, 0x80u) << "cache control is isolated too";

  psx_mem_host_write32(0x80001000, 0x55555555);
  ctx.cop0[kCop0Sr] &= ~kSrIsolateCache;
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x55555555u) << "host stores are never isolated";
}

// With no context running there is no SR to isolate the cache: stores land.
TEST_F(Bus, StoresWithNoContextSrReachRam) {
  ctx.cop0[kCop0Sr] |= kSrIsolateCache;
  // The isolation bit stays set in ctx; only the pointer goes away, so the bus must treat a null
  // pointer as an SR of 0.
  psx_mem_set_sr_pointer(nullptr);
  EXPECT_EQ(psx_mem_read_sr(), 0u);
  psx_mem_write32(0x80001000, 0x66666666);
  psx_mem_write8(0x80001004, 0x77);
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x66666666u);
  EXPECT_EQ(psx_mem_read8(0x80001004), 0x77u);
  psx_mem_set_sr_pointer(&ctx.cop0[kCop0Sr]);
  EXPECT_EQ(psx_mem_read_sr() & kSrIsolateCache, kSrIsolateCache);
  psx_mem_write32(0x80001000, 0x88888888);
  EXPECT_EQ(psx_mem_read32(0x80001000), 0x66666666u) << "isolated again";
  ctx.cop0[kCop0Sr] &= ~kSrIsolateCache;
}

// The line index is address bits 4 and up: 0x120 >> 4 = 0x12. Each of the line's four tags holds
// its word's address, with 2 added when the word is invalid. The stored value 0x5 has bits 0 and 2
// set, so words 0 and 2 keep 0x120 and 0x128, while words 1 and 3 become 0x124 + 2 = 0x126 and
// 0x12C + 2 = 0x12E.
TEST_F(Bus, IsolatedStoreSetsInstructionCacheTags) {
  psx_memory_map.cache_control = 0x804;  // tag test mode, cache enabled
  ctx.cop0[kCop0Sr] |= kSrIsolateCache;
  psx_mem_write32(0x00000120, 0x5);  // words 0 and 2 valid
  const uint32_t* tags = psx_icache_tags();
  uint32_t line = 0x12;
  EXPECT_EQ(tags[line * 4 + 0], 0x120u);
  EXPECT_EQ(tags[line * 4 + 1], 0x126u);
  EXPECT_EQ(tags[line * 4 + 2], 0x128u);
  EXPECT_EQ(tags[line * 4 + 3], 0x12Eu);
}

TEST_F(Bus, PeekReadsRamScratchpadAndRomOnly) {
  psx_mem_write32(0x80000100, 0xDEADBEEF);
  psx_mem_write32(0x1F800008, 0x12345678);
  uint32_t v = 0;
  EXPECT_EQ(psx_mem_peek32(0x00200100, &v), 1);
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_EQ(psx_mem_peek32(0x1F800008, &v), 1);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(psx_mem_peek32(0xBFC00004, &v), 1);
  EXPECT_EQ(v, psx_load32(psx_memory_map.bios_rom + 4));
  EXPECT_EQ(psx_mem_peek32(0x1F801814, &v), 0) << "no device is touched";
  // A misaligned address is refused even though it lies in RAM.
  EXPECT_EQ(psx_mem_peek32(0x80000102, &v), 0);
  EXPECT_EQ(psx_mem_peek32(0xFFFE0130, &v), 0);
  // A null result pointer is allowed and asks only whether the address can be read.
  EXPECT_EQ(psx_mem_peek32(0x80000100, nullptr), 1);
}

TEST_F(Bus, ClearRamHeadZeroesSixteenBytes) {
  // Fills five words, one more than gets cleared, so the word at 0x10 shows that the clear stops
  // in time.
  for (uint32_t a = 0; a < 20; a += 4) psx_mem_write32(a, 0xFFFFFFFF);
  psx_mem_clear_ram_head();
  EXPECT_EQ(psx_mem_read32(0xC), 0u);
  EXPECT_EQ(psx_mem_read32(0x10), 0xFFFFFFFFu);
}

// A reset leaves the whole RAM store zero wherever a byte was written, the
// 8 MB store's far end included.
TEST_F(Bus, ResetClearsEveryWrittenRamByte) {
  static const std::string bios = write_temp_file("reset_bios.bin", kBiosRomBytes, 3);
  // The offsets sit at the ends of the store and on both sides of the 1 KiB and 2 MB marks.
  // Writing through the host pointer reaches past 2 MB whatever RAM size is selected. One byte is
  // dirtied per reset, so a failure names the place that was missed.
  for (uint32_t offset : {0u, 15u, 1023u, 1024u, kRam2MB - 1, kRam2MB, kRamStoreBytes - 1}) {
    psx_mem_ram()[offset] = 0x5A;
    psx_mem_reset_and_load_bios(bios.c_str());
    EXPECT_EQ(psx_mem_ram()[offset], 0) << "offset " << offset;
    EXPECT_TRUE(memory_is_zero(psx_mem_ram(), kRamStoreBytes)) << "offset " << offset;
  }
}

// The zero look finds a byte at any place: before the first aligned word,
// at a stretch's edges, in the tail past the last whole stretch.
TEST(ZeroFill, FindsANonzeroByteAnywhereAndClearsIt) {
  // The 16-byte alignment makes start equal to the misalignment being tested, and static storage
  // begins zeroed, as the first check needs.
  alignas(16) static uint8_t store[3 * 1024 + 40];
  for (size_t start : {0u, 1u, 7u, 15u}) {
    const size_t n = sizeof store - start;
    EXPECT_TRUE(memory_is_zero(store + start, n));
    // The second place is the first aligned byte: start 1 gives 15, start 15 gives 1, and start 0
    // wraps from 16 to 0.
    for (size_t at : {size_t(0), size_t(16 - start % 16) % 16, size_t(1023), size_t(1024), size_t(2047), n - 40,
                      n - 1}) {
      store[start + at] = 0x80;
      EXPECT_FALSE(memory_is_zero(store + start, n)) << start << " " << at;
      // The range ends just before the set byte, so it must still look zero; with at = 0 it is
      // empty, which counts as zero.
      EXPECT_TRUE(memory_is_zero(store + start, at)) << start << " " << at;
      memory_zero(store + start, n);
      EXPECT_EQ(store[start + at], 0) << start << " " << at;
    }
  }
}

// ---- BIOS load failures end the process with the defined message ----

using BiosLoadDeathTest = MachineTest;

// One byte short is enough to be refused. The exit happens in a child process, so the test program
// goes on; the pattern skips the directory, which depends on where the temporary file lives.
TEST_F(BiosLoadDeathTest, ShortFileStopsWithItsSize) {
  std::string path = write_temp_file("short_bios.bin", kBiosRomBytes - 1, 1);
  EXPECT_EXIT(psx_mem_reset_and_load_bios(path.c_str()), testing::ExitedWithCode(1),
              "FATAL: BIOS file .*short_bios.bin is 524287 bytes \\(expected 524288\\)");
}

TEST_F(BiosLoadDeathTest, MissingFileStops) {
  EXPECT_EXIT(psx_mem_reset_and_load_bios("/nonexistent/bios.bin"), testing::ExitedWithCode(1),
              "FATAL: cannot open BIOS file: /nonexistent/bios.bin");
}

TEST_F(Bus, LongBiosFileLoadsItsFirst512KiB) {
  std::string path = write_temp_file("long_bios.bin", 600000, 9);
  psx_mem_reset_and_load_bios(path.c_str());
  // The expected byte follows the file pattern i * 7 + 9 modulo 256; for the last ROM byte, i =
  // 0x7FFFF, that is 2.
  EXPECT_EQ(psx_mem_read8(0xBFC7FFFF), uint8_t(((kBiosRomBytes - 1) * 7 + 9) & 0xFF));
}

// ---- Guest TTY ----

TEST(Tty, LongLineIsCutAt256AndRingKeepsEverything) {
  psx_tty_reset();
  testing::internal::CaptureStderr();
  // No newline is sent, so the line that appears is forced out by its length alone.
  for (int i = 0; i < 300; ++i) psx_tty_putc('a' + i % 26);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "tty: " + [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char('a' + i % 26);
    return s;
  }() + "\n");
  testing::internal::CaptureStderr();
  psx_tty_putc('\r');
  psx_tty_putc('\n');
  out = testing::internal::GetCapturedStderr();
  // 300 - 256 = 44 characters were still held back; the carriage return adds nothing to the
  // printed line.
  EXPECT_EQ(out.size(), std::string("tty: \n").size() + 44) << "the remaining 44 bytes form the next line";

  char tail[8];
  uint64_t total = 0;
  // The ring does keep the carriage return, so the total is 300 + 2. All 8 bytes of the buffer are
  // data, with no terminator.
  EXPECT_EQ(psx_tty_tail(tail, sizeof tail, &total), 8u);
  EXPECT_EQ(total, 302u);
  EXPECT_EQ(tail[6], '\r');
  EXPECT_EQ(tail[7], '\n');
}

}  // namespace
