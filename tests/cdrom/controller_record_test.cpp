// The save record: its size, round trips, refusals, repaired counts and what
// survives a load (deadlines, a deferred data-ready interrupt).
#include <algorithm>
#include <cstring>

#include "controller_fixture.h"

namespace cdrom_test {
namespace {

// Offsets of the record's fields.
constexpr size_t kStatusAt = 0x0001, kRequestAt = 0x0002, kFlagsAt = 0x0004, kParamCountAt = 0x0025,
                 kResponseAt = 0x0029, kResponsePosAt = 0x0039, kResponseLenAt = 0x003D, kBufferAt = 0x0041,
                 kBufferPosAt = 0x0965, kBufferSizeAt = 0x096D, kLastSectorAt = 0x0971, kLastSizeAt = 0x1299,
                 kDeferredAt = 0x1345, kDeferredStatusAt = 0x1346;

using CdromRecord = ControllerTest;

// Sizes the buffer from cdrom_state_size(), so the save always has room for the whole record. Two
// results can then be compared byte for byte.
std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(cdrom_state_size());
  cdrom_save_state(r.data());
  return r;
}

// Copies with memcpy because fields such as the parameter count at 0x0025 sit at odd offsets,
// where a direct 32-bit store would be misaligned. The value goes in with the host's byte order.
void put32(std::vector<uint8_t>& r, size_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); }

// The first layout's 4935 bytes, then the queue's taken delays and the
// command queued behind (33 bytes).
constexpr size_t kFirstLayout = 4935, kRecordSize = 4968, kQueuedAt = 0x1341, kSecondCountAt = 4956,
                 kSecondQueuedAt = 4960;

TEST_F(CdromRecord, SizeIsFixedAndOnlyThatSizeOrTheFirstLayoutLoads) {
  EXPECT_EQ(cdrom_state_size(), kRecordSize);
  auto r = saved();
  EXPECT_TRUE(cdrom_load_state(r.data(), kRecordSize));
  EXPECT_TRUE(cdrom_load_state(r.data(), kFirstLayout)) << "records saved before the queue fields still load";
  // The extra byte keeps the size kRecordSize + 1 inside the vector, so that case tests the size
  // check without a read past the end.
  r.push_back(0);
  for (const size_t size : {kRecordSize + 1, kRecordSize - 1, kFirstLayout + 1, kFirstLayout - 1})
    EXPECT_FALSE(cdrom_load_state(r.data(), uint32_t(size))) << size;
  EXPECT_FALSE(cdrom_load_state(nullptr, kRecordSize));
  EXPECT_FALSE(cdrom_load_state(r.data(), 0));
}

TEST_F(CdromRecord, SerializerCountsEveryFieldAndWritesOnlyWholeOnesThatFit) {
  // A default cursor has no output range, so the same serializer serves as the size calculation.
  CdromStateCursor count_only;
  cdrom_state_serialize(count_only);
  EXPECT_EQ(count_only.count, kRecordSize);
  std::vector<uint8_t> out(8, 0xEE);
  // The range ends one byte before the vector does. Five single bytes leave two, too few for a
  // 32-bit value. The position stays at 5 although one-byte fields come later in the record, while
  // the count still runs on to the full size.
  CdromStateCursor cursor{out.data(), out.data() + 7, 0};
  cdrom_state_serialize(cursor);
  EXPECT_EQ(cursor.count, kRecordSize);
  EXPECT_EQ(cursor.at, out.data() + 5) << "five one-byte fields fit, the 32-bit sixth does not";
  EXPECT_EQ(out[5], 0xEE);
}

// Fills both queue places: 0x01 holds the interrupt flag, 0x19 is taken after kDelivery and still
// waits for the acknowledge, and 0x0E queues behind it. The save falls before 0x0E is taken, so
// its remaining delay has to travel in the record.
TEST_F(CdromRecord, TheQueueBehindAndItsBusyBitSurviveALoad) {
  command(0x01);
  command(0x19, {0x20});
  advance(kDelivery);
  command(0x0E, {0x80});
  const auto before = saved();
  // The reset clears the queue, so whatever the checks below find came out of the record.
  cdrom_init(nullptr);
  ASSERT_TRUE(cdrom_load_state(before.data(), uint32_t(before.size())));
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(status() & 0x80, 0x80) << "the command behind is not taken yet";
  advance(kDelivery);
  EXPECT_EQ(status() & 0x80, 0);
  (void)response();
  acknowledge();
  // Each acknowledge releases one command: first the four-byte answer of 0x19, then the interrupt
  // of 0x0E.
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
  acknowledge();
  EXPECT_EQ(flags(), 3);
}

// Each record breaks one rule of the queue: a second command needs a first, its parameter count
// may not pass the 16-byte FIFO, and a queued flag is 0 or 1. Loading refuses these records
// instead of repairing them, unlike the FIFO counts of the main registers.
TEST_F(CdromRecord, AQueueThatCannotBeIsRefused) {
  const auto good = saved();
  auto behind_nothing = good;
  put32(behind_nothing, kSecondQueuedAt, 1);  // nothing queued before it
  auto long_fifo = good;
  put32(long_fifo, kQueuedAt, 1);
  // Both queued flags are set here, so the count of 17 is the one thing left to refuse.
  put32(long_fifo, kSecondQueuedAt, 1);
  put32(long_fifo, kSecondCountAt, 17);
  auto odd_flag = good;
  put32(odd_flag, kQueuedAt, 2);
  for (const auto* r : {&behind_nothing, &long_fifo, &odd_flag})
    EXPECT_FALSE(cdrom_load_state(r->data(), uint32_t(r->size())));
}

// The instant-mode rate divides the frame: a record with none the drive can
// set is refused, not divided by.
TEST_F(CdromRecord, AnInstantRateTheDriveCannotSetIsRefused) {
  // 3001 is inside the accepted range and unusual enough to find by its four bytes, so the test
  // needs no offset constant for the rate.
  cdrom_set_instant_max_per_frame(3001);
  const auto good = saved();
  const int32_t marker = 3001;
  const auto at = std::search(good.begin(), good.end(), reinterpret_cast<const uint8_t*>(&marker),
                              reinterpret_cast<const uint8_t*>(&marker) + 4);
  // Without a match, the offset computed below would be the end of the record and put32 would
  // write past it.
  ASSERT_NE(at, good.end());
  // Zero and -1 lie below the range, and 4097 is one above the maximum of 4096.
  for (const int32_t rate : {0, -1, 4097}) {
    auto bad = good;
    put32(bad, size_t(at - good.begin()), rate);
    EXPECT_FALSE(cdrom_load_state(bad.data(), uint32_t(bad.size()))) << rate;
  }
  EXPECT_TRUE(cdrom_load_state(good.data(), uint32_t(good.size())));
}

// The queued flag at 0x1341 (4929) lies inside the first 4935 bytes, but the taken delay comes
// after them. Loading the short size therefore keeps the command and loses its delay, so the busy
// bit is clear with no time passed. The acknowledge still issues the command.
TEST_F(CdromRecord, AFirstLayoutRecordsQueuedCommandCountsAsTaken) {
  command(0x01);
  command(0x19, {0x20});
  const auto r = saved();
  cdrom_init(nullptr);
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(kFirstLayout)));
  EXPECT_EQ(status() & 0x80, 0);
  (void)response();
  acknowledge();
  EXPECT_EQ(response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdromRecord, RoundTripKeepsTheBytes) {
  // Leaves a changed mode and a command in progress, so the comparison covers more than the values
  // a reset would give.
  first_response(0x0E, {0x80});
  command(0x1A);
  const auto before = saved();
  cdrom_init(nullptr);
  ASSERT_TRUE(cdrom_load_state(before.data(), uint32_t(before.size())));
  EXPECT_EQ(saved(), before);
}

// Deadlines have to be kept relative to the clock at the save. The second response of 0x0A is due
// 131072 cycles after the command, and the save is taken 100 cycles before that.
TEST_F(CdromRecord, ASecondResponseDueSoonAfterTheSaveIsDueAsSoonAfterTheLoad) {
  const uint64_t issued = now();
  command(0x0A);
  advance(kDelivery);
  acknowledge();
  advance_to(issued + 131072 - 100);
  const auto r = saved();
  // Moves the clock far past the saved deadline and lets the original response come and go. An
  // absolute cycle number in the record would already have expired at the load.
  advance(1000000);
  acknowledge();
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  const uint64_t loaded = now();
  // 99 cycles after the load nothing is due. The hundredth sets flag 2, and the line follows
  // kDelivery later.
  advance(99);
  EXPECT_EQ(flags(), 0);
  advance(1);
  EXPECT_EQ(flags(), 2);
  expect_line_at(loaded + 100 + kDelivery);
}

TEST_F(CdromRecord, FifoCountsAndBufferBoundsAreClampedToTheirBuffers) {
  auto r = saved();
  // 1000 parameters become 16, a full FIFO, so both parameter bits (0x18) of the status read
  // clear.
  put32(r, kParamCountAt, 1000);
  for (int i = 0; i < 16; ++i) r[kResponseAt + i] = uint8_t(0x40 + i);
  put32(r, kResponseLenAt, 300);
  put32(r, kResponsePosAt, 0);
  // A size of 5000 does not fit the sector buffer, so the buffer is emptied instead of cut to its
  // capacity, and the position of 4000 goes with it.
  put32(r, kBufferSizeAt, 5000);
  put32(r, kBufferPosAt, 4000);
  // With the data request set, a clear status bit 0x40 below shows that the buffer is empty, not
  // that the guest asked for nothing.
  r[kRequestAt] = 0x80;
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  EXPECT_EQ(status() & 0x78, 0x20) << "parameters full, response unread, no sector data";
  EXPECT_EQ(response().size(), 16u);
  write(kPort2, 0, 0x99);  // a parameter beyond 16 is dropped
  EXPECT_EQ(cdrom_dma_sector_words(), 512u) << "an oversized buffer became empty";

  r = saved();
  put32(r, kResponseLenAt, 4);
  // A negative position starts again at 0, so all four bytes come out.
  put32(r, kResponsePosAt, -7);
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  EXPECT_EQ(response().size(), 4u);
}

// A record with a deferred data-ready interrupt: the current buffer holds 0xAA
// bytes, the deferred sector (the last fetched one) 0xBB.
std::vector<uint8_t> deferred_record(uint8_t flags_set) {
  auto r = saved();
  r[kStatusAt] = 0x22;
  r[kFlagsAt] = flags_set;
  std::memset(r.data() + kBufferAt, 0xAA, 2048);
  put32(r, kBufferSizeAt, 2048);
  // The position equals the size, so the current sector counts as read to its end.
  put32(r, kBufferPosAt, 2048);
  std::memset(r.data() + kLastSectorAt, 0xBB, 2048);
  put32(r, kLastSizeAt, 2048);
  r[kDeferredAt] = 1;
  r[kDeferredStatusAt] = 0x22;
  return r;
}

TEST_F(CdromRecord, ADeferredDataReadyInterruptSurvivesTheLoadOnce) {
  for (uint8_t pending : {uint8_t(3), uint8_t(0)}) {
    SCOPED_TRACE(testing::Message() << "flags at save " << int(pending));
    cdrom_init(nullptr);
    // The line raised in the first pass would otherwise still be up when the second pass checks
    // its timing.
    psx_memory_map.i_stat = 0;
    const auto r = deferred_record(pending);
    ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
    if (pending) {
      // Far longer than the 500-cycle delay measured below, which shows that the delay does not
      // run while another flag is set.
      advance(100000);
      EXPECT_EQ(flags(), pending) << "waits for the acknowledge";
      acknowledge();
    }
    // The 500 cycles count from the moment no flag is set: the acknowledge in the first pass, the
    // load itself in the second.
    const uint64_t from = now();
    advance(499);
    EXPECT_EQ(flags(), 0);
    advance(1);
    EXPECT_EQ(flags(), 1);
    expect_line_at(from + 500 + kDelivery);
    EXPECT_EQ(response(), Bytes{0x22});
    write(kPort3, 0, 0x80);
    EXPECT_EQ(psx_io_read8(kPort2), 0xBBu) << "the deferred sector, not the one read before";
    acknowledge();
    // Long enough for a second delivery to show if the deferred mark had not been cleared by the
    // first.
    advance(2000000);
    EXPECT_EQ(flags(), 0) << "delivered once";
  }
}

TEST_F(CdromRecord, BoostClampsAFarSecondResponse) {
  command(0x1E);
  advance(kDelivery);
  acknowledge();
  const auto r = saved();
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  // Arming comes after the load, because the boost shortens the deadline the record has just
  // restored. It cuts a distant one to 4096 cycles and ends once that response has come.
  cdrom_post_load_boost_arm();
  EXPECT_EQ(cdrom_post_load_boost_remaining(), 180);
  EXPECT_EQ(cdrom_post_load_boost_active(), 1);
  advance(4096);
  EXPECT_EQ(flags(), 2) << "ReadTOC's 30000000 cycles became 4096";
  EXPECT_EQ(cdrom_post_load_boost_active(), 0);
}

}  // namespace
}  // namespace cdrom_test
