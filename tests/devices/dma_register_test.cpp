// The DMA's registers, DICR's edge and level rules, and the immediate and
// timed transfers, through the register functions and the device step.
#include <cstring>
#include <vector>

#include "core/hooks/overlay.h"
#include "devices/dma/dma_state.h"
#include "tests/devices/dma_fixture.h"

namespace {

// DICR keeps channel n's interrupt enable at bit 16 + n and its flag at bit 24 + n. Here bit 23 is
// the master enable and bit 18 enables channel 2, whose flag is therefore bit 26.
constexpr uint32_t kMasterAndCh2 = 0x00800000 | 1u << 18;

// DPCR gives each channel a nibble whose bit 3 is the enable. The reset value holds 1 to 7 in
// those nibbles, so bit 3 is clear in each and no channel can start until a test sets it.
TEST_F(DmaTest, ResetValues) {
  EXPECT_EQ(read(kDpcr), 0x07654321u);
  EXPECT_EQ(read(kDicr), 0u);
  EXPECT_EQ(read(madr(0) + 0xC), 0u) << "the fourth word of a channel reads 0";
  EXPECT_EQ(read(0x1F8010F8), 0u);
  EXPECT_EQ(dma_cycles_to_next_event(), kNoDeviceEvent);
}

// Bit 31 of DICR is the level of the interrupt line, and an interrupt is raised only when that
// level goes from 0 to 1. Completions that find the line already high still set their flags.
TEST_F(DmaTest, CompletionRaisesOnTheEdgeOfTheMasterFlagOnly) {
  reg(kDicr, kMasterAndCh2);
  dma_complete_channel(2);
  EXPECT_EQ(read(kDicr), 0x80000000u | 1u << 26 | kMasterAndCh2);
  EXPECT_TRUE(dma_line_raised());
  // Drops the interrupt already latched while DICR stays as it is, so the next check can only see
  // a new raise.
  psx_memory_map.i_stat = 0;
  dma_complete_channel(2);
  EXPECT_FALSE(dma_line_raised()) << "the line stays high: a level does not raise";
  // The flag bits are written as 0 here, which leaves flag 26 set. That is why the read below
  // finds both flags: 0x80 | 0x40 | 0x04.
  reg(kDicr, kMasterAndCh2 | 1u << 22);
  dma_complete_channel(6);
  EXPECT_EQ(read(kDicr) >> 24, 0x80u | 1u << 6 | 1u << 2);
  EXPECT_FALSE(dma_line_raised()) << "a second flag while the line is high";
}

// A flag is cleared by writing 1 to it, while the enables take whatever the same write holds.
// 0x04840000 clears bit 26 and stores 0x00840000 again, and with no flag left bit 31 reads 0 too.
TEST_F(DmaTest, AcknowledgingWritesClearFlagsAndKeepOrDropEnables) {
  const struct {
    uint32_t write;
    uint32_t after;
  } cases[] = {
      {0x04840000, kMasterAndCh2},  // flag 26 written as 1 with the enables kept
      {0x04000000, 0},              // the enables written as 0 too
  };
  for (const auto& c : cases) {
    // Each case starts from reset, so enables and flags of the case before cannot reach it.
    dma_reset();
    reg(kDicr, kMasterAndCh2);
    dma_complete_channel(2);
    reg(kDicr, c.write);
    EXPECT_EQ(read(kDicr), c.after) << std::hex << c.write;
  }
}

// Bit 15 drives the line high with neither the master enable nor a flag set. The second write
// keeps the bit set, so the level never falls and there is no new edge to raise on.
TEST_F(DmaTest, ForceBitRaisesOnceAndHoldsTheLine) {
  reg(kDicr, 1u << 15);
  EXPECT_TRUE(dma_line_raised());
  EXPECT_EQ(read(kDicr), 0x80008000u);
  psx_memory_map.i_stat = 0;
  reg(kDicr, 1u << 15 | 1u << 3);
  EXPECT_FALSE(dma_line_raised());
  EXPECT_EQ(read(kDicr), 0x80008008u) << "bits 0-6 are stored";
}

// Whether a flag is set is decided at the moment of completion. With the master enable off nothing
// is recorded, so turning it on later finds no flag to act on.
TEST_F(DmaTest, NoFlagWithoutTheMasterEnableEvenWhenEnabledLater) {
  reg(kDicr, 1u << 18);
  dma_complete_channel(2);
  EXPECT_EQ(read(kDicr), 1u << 18);
  reg(kDicr, kMasterAndCh2);
  EXPECT_FALSE(dma_line_raised());
  EXPECT_EQ(read(kDicr), kMasterAndCh2);
}

// The counterpart of the test above: here the flag was recorded while the master enable was on. It
// outlives the master being switched off, and a register write alone, without another completion,
// brings the line up again.
TEST_F(DmaTest, MasterEnableOverAPendingFlagRaises) {
  reg(kDicr, kMasterAndCh2 | 1u << 20);
  dma_complete_channel(4);
  psx_memory_map.i_stat = 0;
  reg(kDicr, 1u << 18 | 1u << 20);  // master off: the line drops, the flag stays
  EXPECT_EQ(read(kDicr), 1u << 28 | 1u << 18 | 1u << 20);
  reg(kDicr, kMasterAndCh2 | 1u << 20);
  EXPECT_TRUE(dma_line_raised()) << "the line rose again";
}

TEST_F(DmaTest, NarrowDicrWriteChangesOnlyItsLane) {
  reg(kDicr, kMasterAndCh2);
  // The third argument is a mask of the bits the write may change. With 0xFF the enables in bits
  // 16 to 23 must survive.
  dma_write_register(kDicr, 0x7F, 0xFF);
  EXPECT_EQ(read(kDicr), kMasterAndCh2 | 0x7F);
  const DmaTraceRecord* ring;
  const uint64_t count = dma_trace_ring(&ring);
  // The trace count is a running total, so the newest record is at count - 1 wrapped by a mask,
  // which needs kDmaTraceEntries to be a power of two.
  const DmaTraceRecord& last = ring[(count - 1) & (kDmaTraceEntries - 1)];
  EXPECT_EQ(last.kind, uint32_t('W'));
  // A DICR write belongs to no channel, and the trace marks that with all ones.
  EXPECT_EQ(last.ch, 0xFFFFFFFFu);
  EXPECT_EQ(last.reg, kDicr);
  EXPECT_EQ(last.mask, 0xFFu);
  EXPECT_EQ(last.dicr_after, kMasterAndCh2 | 0x7F);
}

// Channel 6 writes downwards from MADR, each word holding the address of the word below it. With a
// count of 3 the words at 0x100 and 0xFC get links, and 0xF8, the last, gets the end marker
// 0xFFFFFF.
TEST_F(DmaTest, OtcLinksEachEntryToTheOneBelow) {
  // A guard word just below the table, which a fourth write would overwrite.
  put(0xF4, 0xAAAAAAAA);
  start(6, 0x000100, 3, 0x11000002);
  EXPECT_EQ(word_at(0x100), 0x0000FCu);
  EXPECT_EQ(word_at(0xFC), 0x0000F8u);
  EXPECT_EQ(word_at(0xF8), 0xFFFFFFu);
  EXPECT_EQ(word_at(0xF4), 0xAAAAAAAAu);
  EXPECT_EQ(read(madr(6)), 0x100u) << "OTC leaves MADR";
  EXPECT_EQ(read(chcr(6)), 0x00000002u) << "complete: start and trigger cleared";
}

TEST_F(DmaTest, LowByteOfChcrNeitherStartsNorAborts) {
  // 8 << 24 is bit 27, the enable in channel 6's nibble. With it set, a transfer that does not
  // start can only be due to the CHCR write.
  reg(kDpcr, read(kDpcr) | 8u << 24);
  reg(madr(6), 0x100);
  reg(bcr(6), 2);
  // Only the low byte gets through, so 0x02 is stored while the start bit 24 and trigger bit 28
  // are lost. The full write further down then starts the same transfer.
  dma_write_register(chcr(6), 0x11000002, 0xFF);
  EXPECT_EQ(word_at(0x100), 0u);
  EXPECT_EQ(read(chcr(6)), 0x00000002u);
  reg(chcr(6), 0x11000002);
  EXPECT_EQ(word_at(0x100), 0xFCu);
}

// The DPCR enable is looked at when CHCR is written. A refused start leaves bits 24 and 28 set in
// CHCR, and a later DPCR write does not go back to them.
TEST_F(DmaTest, ChannelDisabledInDpcrDoesNotStart) {
  reg(madr(6), 0x100);
  reg(bcr(6), 2);
  reg(chcr(6), 0x11000002);
  EXPECT_EQ(word_at(0x100), 0u);
  EXPECT_EQ(read(chcr(6)), 0x11000002u) << "the channel stays as written";
  reg(kDpcr, read(kDpcr) | 8u << 24);
  EXPECT_EQ(word_at(0x100), 0u) << "enabling in DPCR starts nothing";
}

// 64 words: a VRAM upload of 122 pixels, in 4 blocks of 16.
TEST_F(DmaTest, GpuBlockTransferMovesAtOnceAndCompletesAfterItsWords) {
  const uint32_t base = 0x2000;
  put(base, 0xA0000000);
  put(base + 4, 10u << 16 | 5);  // y 10, x 5
  // Height 1 and width 122. At two pixels a word that is 61 words of data, which with the three
  // command words makes 64.
  put(base + 8, 1u << 16 | 122);
  // The low half of a word is the left pixel, so the pixel at offset x holds the value x and a
  // misplaced one shows up at once.
  for (uint32_t i = 0; i < 61; ++i) put(base + 12 + 4 * i, (2 * i + 1) << 16 | (2 * i));
  reg(kDicr, kMasterAndCh2);
  // BCR holds the block count in its high half and the words per block in its low half: 4 blocks
  // of 16 words.
  start(2, base, 0x00040010, 0x01000201);
  // No cycle has been stepped yet, so the pixels are in VRAM while the channel still counts as
  // busy. The rest of the test is about that countdown, one cycle per word.
  for (int x = 0; x < 122; ++x) ASSERT_EQ(px(5 + x, 10), x) << x;
  EXPECT_EQ(read(madr(2)), base + 256);
  EXPECT_EQ(snapshot().channels[2].cycles_accum, 64u);
  dma_advance(63);
  EXPECT_TRUE(read(chcr(2)) & 1u << 24) << "busy for 64 cycles";
  EXPECT_FALSE(dma_line_raised());
  EXPECT_EQ(dma_cycles_to_next_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(read(chcr(2)) & 1u << 24);
  EXPECT_TRUE(dma_line_raised());
}

// Bit 0 of CHCR clear means towards RAM, and the sync mode bits are clear as well. The channel
// gives up its start bit inside the register write, without a step, and the guard word in RAM
// survives.
TEST_F(DmaTest, GpuToRamOutsideBlockModeMovesNothingAndCompletesAtOnce) {
  put(0x3000, 0x12345678);
  start(2, 0x3000, 0x10, 0x01000000);
  EXPECT_EQ(read(chcr(2)), 0u);
  EXPECT_EQ(word_at(0x3000), 0x12345678u);
}

// One block of 16 words at 48 cycles each gives 768 cycles. MADR already stands 64 bytes further
// on right after the start, so only the completion waits for the countdown.
TEST_F(DmaTest, SpuTransferCompletesAfter48CyclesPerWord) {
  for (uint32_t i = 0; i < 16; ++i) put(0x4000 + 4 * i, 0x01010101 * i);
  start(4, 0x4000, 0x00010010, 0x01000201);
  const DmaStateSnapshot s = snapshot();
  EXPECT_EQ(s.channels[4].active, 1u);
  EXPECT_EQ(s.channels[4].remaining_words, 16u);
  EXPECT_EQ(s.channels[4].cycles_accum, 768u);
  EXPECT_EQ(read(madr(4)), 0x4040u);
  dma_advance(767);
  EXPECT_TRUE(read(chcr(4)) & 1u << 24);
  dma_advance(1);
  EXPECT_FALSE(read(chcr(4)) & 1u << 24);
}

// Steps of an idle controller are skipped; what sets a transfer going again
// (a start, a loaded record) must be seen by the next query and step.
TEST_F(DmaTest, TransfersAfterIdleStepsAreStillSteppedAndQueried) {
  start(4, 0x4000, 0x00010010, 0x01000201);
  // The record is taken with the full 768 cycles still to run, which is what the query after the
  // load must report.
  std::vector<uint8_t> record(dma_state_size());
  dma_save_state(record.data());
  dma_advance(768);
  // Steps with nothing running, so that the start below comes after a stretch in which the
  // controller had no work.
  dma_advance(5000);
  EXPECT_EQ(dma_cycles_to_next_event(), kNoDeviceEvent);
  start(4, 0x4000, 0x00010010, 0x01000201);
  EXPECT_EQ(dma_cycles_to_next_event(), 768u) << "a start after idle steps";
  dma_advance(768);
  EXPECT_FALSE(read(chcr(4)) & 1u << 24);
  dma_advance(100);
  ASSERT_TRUE(dma_load_state(record.data(), uint32_t(record.size())));
  EXPECT_EQ(dma_cycles_to_next_event(), 768u) << "a loaded record with a countdown running";
  dma_advance(767);
  EXPECT_TRUE(read(chcr(4)) & 1u << 24);
  dma_advance(1);
  EXPECT_FALSE(read(chcr(4)) & 1u << 24);
}

// A countdown that ends leaves no other running; one started right after,
// before any idle step, is queried and counted down all the same, as is one
// started while another still runs.
TEST_F(DmaTest, CountdownsStartedAfterOrBesideAnotherAreSteppedAndQueried) {
  start(4, 0x4000, 0x00010010, 0x01000201);
  dma_advance(768);
  EXPECT_FALSE(read(chcr(4)) & 1u << 24);
  // 8 words at 48 cycles make 384.
  start(4, 0x4000, 0x00010008, 0x01000201);
  EXPECT_EQ(dma_cycles_to_next_event(), 384u) << "a start right after a countdown ended";
  // Leaves 284 cycles on channel 4. Channel 2's 16 words then take 16 cycles, and after those 268
  // remain for channel 4.
  dma_advance(100);
  start(2, 0x2000, 0x00010010, 0x01000201);
  EXPECT_EQ(dma_cycles_to_next_event(), 16u) << "the shorter of two countdowns";
  dma_advance(16);
  EXPECT_FALSE(read(chcr(2)) & 1u << 24);
  EXPECT_EQ(dma_cycles_to_next_event(), 268u);
  dma_advance(267);
  EXPECT_TRUE(read(chcr(4)) & 1u << 24);
  dma_advance(1);
  EXPECT_FALSE(read(chcr(4)) & 1u << 24);
  EXPECT_EQ(dma_cycles_to_next_event(), kNoDeviceEvent);
}

TEST_F(DmaTest, AbortStopsTheTimerWithoutAFlag) {
  reg(kDicr, 0x00800000 | 1u << 20);
  start(4, 0x4000, 0x00010010, 0x01000201);
  // Writing CHCR with bit 24 clear aborts the transfer. The 1000 cycles below are more than the
  // 768 it would have needed, so a timer still running would have set flag 28.
  reg(chcr(4), 0x00000201);
  dma_advance(1000);
  EXPECT_EQ(read(kDicr), 0x00800000u | 1u << 20);
  EXPECT_EQ(snapshot().channels[4].active, 0u);
}

// Both queries need bit 3 of I_MASK. The plain one reports any completion coming up, while the
// flagged one counts only channels whose completion DICR lets set a flag.
TEST_F(DmaTest, InterruptQueriesFollowIMaskAndTheDicrEnables) {
  start(4, 0x4000, 0x00010010, 0x01000201);
  EXPECT_EQ(dma_cycles_to_next_irq(0), kNoDeviceEvent) << "I_MASK bit 3 clear";
  EXPECT_EQ(dma_cycles_to_next_irq(1u << 3), 768u);
  EXPECT_EQ(dma_cycles_to_next_flagged_irq(1u << 3), kNoDeviceEvent) << "channel 4 not enabled in DICR";
  reg(kDicr, 0x00800000 | 1u << 20);
  EXPECT_EQ(dma_cycles_to_next_flagged_irq(1u << 3), 768u);
  dma_advance(700);
  EXPECT_EQ(dma_cycles_to_next_flagged_irq(1u << 3), 68u);
}

// Compares the whole save record, so a change in any saved field would show, not just one in the
// countdown.
TEST_F(DmaTest, AdvanceByZeroChangesNothing) {
  start(4, 0x4000, 0x00010010, 0x01000201);
  const std::vector<uint8_t> before = saved();
  dma_advance(0);
  EXPECT_EQ(saved(), before);
}

// Bit 0 of CHCR set asks for RAM to device, which this channel does not carry out. Start and
// trigger are cleared, yet flag 27 stays 0 although it is enabled.
TEST_F(DmaTest, CdromStartTowardsTheDriveStopsSilently) {
  reg(kDicr, 0x00800000 | 1u << 19);
  start(3, 0x8000, 0x10, 0x11000001);
  EXPECT_EQ(read(chcr(3)), 1u);
  EXPECT_EQ(read(kDicr), 0x00800000u | 1u << 19);
}

TEST_F(DmaTest, InsaneBlockTransferHalts) {
  // 0x81 blocks of 0x1000 words make 0x81000 words. The halt ends the process, so googletest runs
  // the start in a child process and checks its exit code and message.
  EXPECT_EXIT(start(4, 0, 0x00811000, 0x01000201), testing::ExitedWithCode(1),
              "DMA ch4 insane transfer length 0x81000 words");
}

TEST_F(DmaTest, HostBlockWritesCheckTheirBoundsAndFillTheReadLog) {
  const uint32_t words[4] = {1, 2, 3, 4};
  EXPECT_FALSE(dma_write_ram_block(0x1002, words, 16, 7)) << "misaligned";
  // 14 bytes is not a whole number of words.
  EXPECT_FALSE(dma_write_ram_block(0x1000, words, 14, 7));
  EXPECT_FALSE(dma_write_ram_block(0x1000, nullptr, 16, 7));
  EXPECT_FALSE(dma_write_ram_block(0x1FFFF8, words, 16, 7)) << "past the end of RAM";
  // An empty write is accepted even with a null source, but its address must still lie inside the
  // 2 MiB of RAM, as the next line shows.
  EXPECT_TRUE(dma_write_ram_block(0x1FFFF0, nullptr, 0, 7));
  EXPECT_FALSE(dma_write_ram_block(0x200000, nullptr, 0, 7));
  const uint32_t total = dma_cd_read_log_total();
  ASSERT_TRUE(dma_write_ram_block(0x1000, words, 16, 7));
  EXPECT_EQ(word_at(0x100C), 4u);
  ASSERT_TRUE(dma_write_ram_block(0x1C0000, words, 16, 8));
  // Two writes succeeded but the total grew by one. 0x1C0000 is where the last 256 KiB of RAM
  // begin.
  EXPECT_EQ(dma_cd_read_log_total(), total + 1) << "the top 256 KiB are not logged";
  int32_t lba;
  uint32_t dest, size;
  // For an entry still held the return value is its byte length, and the index is the running
  // total before the write.
  EXPECT_EQ(dma_cd_read_log_entry(total, &lba, &dest, &size), 16u);
  EXPECT_EQ(lba, 7);
  EXPECT_EQ(dest, 0x1000u);
}

// What the fake overlay saw of a host block write: the range it was to keep
// (and the word there at that time), then the load with its bytes.
struct CaptureSeen {
  std::vector<uint32_t> preserved;  // address, length, the old first word
  std::vector<uint32_t> loaded;     // address, length, the bytes as words
};
// A global, since the hook lambdas below capture nothing and need somewhere to leave what they
// saw.
CaptureSeen capture_seen;

TEST_F(DmaTest, HostBlockWritesShowTheOverlayWhatTheyOverwriteAndLoad) {
  // The hooks are global and are put back before the final comparisons. The checks in between use
  // EXPECT, because a failing ASSERT would return early and leave the fakes in place for later
  // tests.
  const OverlayHooks saved = overlay_hooks;
  overlay_hooks.overlay_capture_preserve_range = [](uint32_t address, uint32_t length) {
    // Reads RAM from inside the hook. The old word 0xDEADBEEF can only be seen if the hook is
    // called before the block is written.
    capture_seen.preserved.insert(capture_seen.preserved.end(), {address, length, word_at(address)});
  };
  overlay_hooks.overlay_capture_note_load = [](uint32_t address, uint32_t length, const uint8_t* bytes) {
    capture_seen.loaded.insert(capture_seen.loaded.end(), {address, length});
    for (uint32_t i = 0; i < length; i += 4) capture_seen.loaded.push_back(psx_load32(bytes + i));
  };
  capture_seen = {};
  put(0x1000, 0xDEADBEEF);
  const uint32_t words[2] = {5, 6};
  EXPECT_TRUE(dma_write_ram_block(0x1000, words, 8, 7));
  EXPECT_TRUE(dma_write_ram_block(0x1C0000, words, 8, 8)) << "the top 256 KiB are not reported";
  overlay_hooks = saved;
  EXPECT_EQ(capture_seen.preserved, (std::vector<uint32_t>{0x1000, 8, 0xDEADBEEF}));
  EXPECT_EQ(capture_seen.loaded, (std::vector<uint32_t>{0x1000, 8, 5, 6}));
}

TEST_F(DmaTest, ReadLogKeepsTheLast65536Entries) {
  const uint32_t word = 0;
  const uint32_t first = dma_cd_read_log_total();
  // One write more than the log holds, each with its index as the sector number, so exactly the
  // first entry is pushed out.
  for (uint32_t i = 0; i < 65537; ++i) dma_write_ram_block(0x1000, &word, 4, int32_t(i));
  int32_t lba = 0;
  uint32_t dest, size;
  // For an entry no longer held the call returns the index of the oldest one that is, and sets the
  // sector to -1.
  EXPECT_EQ(dma_cd_read_log_entry(first, &lba, &dest, &size), first + 1);
  EXPECT_EQ(lba, -1);
  EXPECT_EQ(dma_cd_read_log_entry(first + 65536, &lba, &dest, &size), 4u);
  EXPECT_EQ(lba, 65536);
}

// The history keeps the first 16 words and a window of the last 16.
TEST_F(DmaTest, CdromHistoryKeepsTheFirstAndLastSixteenWords) {
  // The history takes its start address from the channel's MADR, so this must be set before it is
  // opened.
  reg(madr(3), 0x8000);
  dma_cdrom_history_open(100);
  for (uint32_t w = 0; w < 100; ++w) dma_cdrom_history_word(w);
  dma_cdrom_history_close(true);
  const DmaCdromHistoryRecord* ring;
  ASSERT_EQ(dma_cdrom_history_ring(&ring), 1u);
  const DmaCdromHistoryRecord& r = ring[0];
  EXPECT_EQ(r.moved_words, 100u);
  EXPECT_EQ(r.requested_words, 100u);
  EXPECT_EQ(r.completed, 1);
  EXPECT_EQ(r.start_addr, 0x8000u);
  ASSERT_EQ(r.first_count, 16);
  ASSERT_EQ(r.last_count, 16);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(r.first_words[i], i);
    // The window slides over words 0 to 99, so its oldest word is 100 - 16 = 84.
    EXPECT_EQ(r.last_words[i], 84 + i);
  }
}

// Paced MDEC and CD-ROM transfers in a record: idle ones cleared, ones under
// way as a start leaves them (words left, at most the most a start takes).
// A record outside that is refused whole: one with billions of words left
// kept a step moving MDEC words for minutes.
TEST_F(DmaTest, RecordedTransfersAreOnlyWhatAStartMakes) {
  start(0, 0x3000, 0x00000040, 0x01000203);  // MDEC input, backward, 64 words
  const std::vector<uint8_t> good = saved();
  ASSERT_EQ(good[92], 1) << "the input transfer is under way";
  // The three parts are 18 bytes each: two single bytes, then words at +2, +6, +10 and +14. The
  // last word is reserved for the MDEC channels and the start address for the CD-ROM.
  constexpr size_t kIn = 92, kOut = 110, kCd = 128;  // each: active, armed or reserved, total, remaining, credit
  // Copies the good record and patches words, then at most one byte. Offset 0 stands for no byte
  // patch, so byte 0 of the record cannot be altered this way.
  const auto with = [&](std::initializer_list<std::pair<size_t, uint32_t>> words, size_t byte_at = 0,
                        uint8_t byte = 0) {
    std::vector<uint8_t> r = good;
    for (const auto& [at, value] : words)
      for (size_t b = 0; b < 4; ++b) r[at + b] = uint8_t(value >> (8 * b));  // records are little-endian
    if (byte_at) r[byte_at] = byte;
    return r;
  };
  // The saved input transfer has 0x40 words in total and 0x40 left, which makes 0x41 left the
  // smallest excess. Cases on kOut and kCd start from idle parts, which must be zero throughout
  // unless the active byte is set too.
  const struct {
    const char* what;
    std::vector<uint8_t> record;
    bool accepted;
  } cases[] = {
      {"as saved", good, true},
      {"the most a start takes, any credit", with({{kIn + 2, kMaxTransferWords}, {kIn + 6, kMaxTransferWords}, {kIn + 10, ~0u}}), true},
      {"one word left", with({{kIn + 6, 1}}), true},
      {"more left than started", with({{kIn + 6, 0x41}}), false},
      {"none left but under way", with({{kIn + 6, 0}}), false},
      {"more than a start takes", with({{kIn + 2, kMaxTransferWords + 1}, {kIn + 6, kMaxTransferWords + 1}}), false},
      {"billions left (found by fuzzing)", with({{kIn + 2, 0x3F000040}, {kIn + 6, 0xFBFF9F1F}, {kIn + 10, 0xF8FFD939}}), false},
      {"under way but not armed", with({}, kIn + 1, 0), false},
      {"active flag 2", with({}, kIn, 2), false},
      {"reserved word set", with({{kIn + 14, 1}}), false},
      {"idle with words left", with({{kOut + 6, 256}}), false},
      {"idle with credit", with({{kOut + 10, 14}}), false},
      {"idle but armed", with({}, kOut + 1, 1), false},
      {"CD-ROM under way", with({{kCd + 2, 585}, {kCd + 6, 585}}, kCd, 1), true},
      {"CD-ROM more left than started", with({{kCd + 2, 585}, {kCd + 6, 586}}, kCd, 1), false},
      {"CD-ROM more than a start takes", with({{kCd + 2, kMaxTransferWords + 1}, {kCd + 6, 1}}, kCd, 1), false},
      {"CD-ROM idle with a total", with({{kCd + 2, 4}}), false},
      {"CD-ROM idle with a start address", with({{kCd + 14, 0x100000}}), false},
      {"CD-ROM reserved byte set", with({{kCd + 2, 4}, {kCd + 6, 4}}, kCd + 1, 1), false},
  };
  for (const auto& c : cases) {
    dma_reset();
    // Taken after the reset, so a refused record must leave the reset state, while an accepted one
    // must save back byte for byte.
    const std::vector<uint8_t> before = saved();
    EXPECT_EQ(dma_load_state(c.record.data(), uint32_t(c.record.size())), c.accepted) << c.what;
    EXPECT_EQ(saved(), c.accepted ? c.record : before) << c.what;
  }
}

}  // namespace
