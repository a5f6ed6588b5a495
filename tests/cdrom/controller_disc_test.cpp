// The controller with a mounted image: identification, seeks, the table of
// contents, sector pacing and delivery, XA and CD-DA audio, disc swaps.
// Each case skips while the build has no disc image reader.
#include "controller_disc.h"
#include "core/exec/exec.h"
#include "controller_fixture.h"

namespace cdrom_test {
namespace {

// Mounts images built by DiscBuilder and checks, to the cycle, when the controller raises
// interrupts and which bytes the guest then reads. A typical test mounts, sets mode and target,
// notes the cycle in `issued` just before the command under test, and measures later deadlines
// from that base, so waits in between add no drift. Interrupts have to be acknowledged along the
// way, since a pending one queues commands and defers sectors. Sector contents follow pattern(),
// which ties the bytes read to the LBA they came from.
constexpr uint64_t kFirstSector = 2 * kSector;

class CdromDisc : public ControllerTest {
 public:
  // Writes the image and reopens the drive on it, replacing the empty drive that SetUp left. The
  // file name is reused by default, so a test that needs two images at once must name them apart.
  bool mount(const DiscBuilder& b, const char* name = "disc") {
    cdrom_init(b.write(name).c_str());
    return cdrom_disc_present() == 1;
  }
  // Sends the target as BCD minute, second and frame, 150 frames above the LBA: LBA 10 becomes
  // frame 160, or 00:02:10. It lets kDelivery cycles pass, so take the start cycle of a timed
  // command after this call.
  static void setloc(uint32_t lba) {
    const uint32_t l = lba + 150;
    first_response(0x02, {to_bcd(l / 4500), to_bcd((l % 4500) / 75), to_bcd(l % 75)});
  }
  static DiscBuilder data_disc(uint32_t n = 100) {
    DiscBuilder b;
    b.data(n);
    return b;
  }
  // The sector the guest gets next, read through the data port.
  static void expect_data_of(uint32_t lba) {
    // Requests the sector buffer, without which the data port would not start at this sector's
    // first byte. The ASSERT below leaves only this helper; the calling test carries on.
    write(kPort3, 0, 0x80);
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(psx_io_read8(kPort2), pattern(lba, i)) << "byte " << i;
  }
  // Pauses the drive and takes every interrupt until it is quiet.
  static void pause_and_settle() {
    while (flags()) acknowledge();
    command(0x09);
    // One round of 3000000 cycles outlasts the longest pause delay tested here, 2 * 1124584 =
    // 2249168. The further rounds take whatever was still on its way.
    for (int i = 0; i < 3; ++i) {
      advance(3000000);
      while (flags()) acknowledge();
    }
  }
  static CdromStateSnapshot snapshot() {
    CdromStateSnapshot s;
    cdrom_state_snapshot(&s);
    return s;
  }
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would not end the test.
#define MOUNT_OR_SKIP(builder) \
  if (!mount(builder)) GTEST_SKIP() << "this build has no disc image reader"

TEST_F(CdromDisc, GetIdAnswersInt3ThenTheRegionAfterItsDelay) {
  MOUNT_OR_SKIP(data_disc());
  const uint64_t issued = now();
  command(0x1A);
  advance(kDelivery);
  EXPECT_EQ(response(), Bytes{0x02});
  acknowledge();
  // Two delays add up: the second response is raised 33868 cycles after the command, and the line
  // follows 5000 later, at 38868.
  expect_line_at(issued + 33868 + kDelivery);
  EXPECT_EQ(flags(), 2);
  EXPECT_EQ(response(), (Bytes{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
}

TEST_F(CdromDisc, SeekTakesLongFromSeventeenSectorsAway) {
  MOUNT_OR_SKIP(data_disc());
  // The order of the rows matters, because each seek starts where the one before ended. The
  // distances are 0, 16 and 17 sectors, and only the last takes the long delay of 4 * kSector =
  // 1806336 cycles.
  const struct {
    uint32_t lba;
    uint64_t delay;
  } seeks[] = {{0, 2048}, {16, 2048}, {33, 1806336}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(testing::Message() << "seek to " << s.lba);
    setloc(s.lba);
    const uint64_t issued = now();
    command(0x15);
    EXPECT_EQ(response()[0] & 0x40, 0x40) << "seeking";
    // The short seek ends after 2048 cycles, sooner than the first interrupt would be delivered,
    // so it is acknowledged at once.
    acknowledge();
    advance_to(issued + s.delay - 1);
    EXPECT_EQ(flags(), 0);
    advance(1);
    EXPECT_EQ(flags(), 2);
    EXPECT_EQ(response(), Bytes{0x22});
    acknowledge();
  }
}

TEST_F(CdromDisc, TableOfContents) {
  DiscBuilder b;
  b.data(300);
  b.audio(150, 100, 1000);
  MOUNT_OR_SKIP(b);
  EXPECT_EQ(first_response(0x13), (Bytes{0x02, 0x01, 0x02}));
  EXPECT_EQ(first_response(0x14, {0x01}), (Bytes{0x02, 0x00, 0x02}));
  // The reply holds minute and second only. Track 2 starts at LBA 300 + 150 = 450, which is frame
  // 600 or 00:08:00; the lead-out at 550 is frame 700 or 00:09:25, and its 25 frames are dropped.
  EXPECT_EQ(first_response(0x14, {0x02}), (Bytes{0x02, 0x00, 0x08}));
  EXPECT_EQ(first_response(0x14, {0xAA}), (Bytes{0x02, 0x00, 0x09})) << "lead-out at 550";
  // Without a track number the answer is that of the lead-out.
  EXPECT_EQ(first_response(0x14), (Bytes{0x02, 0x00, 0x09}));
}

TEST_F(CdromDisc, ReadNPacesSectorsAtSingleAndDoubleSpeed) {
  MOUNT_OR_SKIP(data_disc());
  const struct {
    uint8_t mode;
    uint64_t first, interval;
  } speeds[] = {{0x00, kFirstSector, kSector}, {0x80, kSector, kSector / 2}};
  for (const auto& s : speeds) {
    SCOPED_TRACE(testing::Message() << "mode " << int(s.mode));
    first_response(0x0E, {s.mode});
    setloc(10);
    const uint64_t issued = now();
    command(0x06);
    acknowledge();
    for (uint32_t n = 0; n < 3; ++n) {
      // At single speed the second sector is raised at 903168 + 451584 = 1354752 and its line
      // rises 5000 cycles later. The acknowledge at the end of the round comes well before the
      // next sector is due, so nothing is deferred.
      expect_line_at(issued + s.first + n * s.interval + kDelivery);
      EXPECT_EQ(flags(), 1);
      EXPECT_EQ(response(), Bytes{0x22});
      expect_data_of(10 + n);
      acknowledge();
    }
    pause_and_settle();
  }
}

// A sped-up data read holds its sector timer while the guest holds the
// data-ready interrupt (here the 5000 cycles until delivery); XA and filtered
// reads run at the console's speed and never wait.
TEST_F(CdromDisc, SpedUpDrivesShortenDataReadsButNotXaOrFilteredOnes) {
  MOUNT_OR_SKIP(data_disc());
  // The first row halves both the first delay and the interval. The last row has a divisor of 4
  // yet expects the plain double-speed times, because its mode turns on XA and the filter.
  const struct {
    int32_t divisor, instant;
    uint8_t mode;
    uint64_t first, interval, held;
  } drives[] = {
      {2, 32, 0x00, kSector, kSector / 2, kDelivery},
      {0, 1, 0x00, 564480, 564480, kDelivery},
      {4, 32, 0xC8, kSector, kSector / 2, 0},
  };
  for (const auto& d : drives) {
    SCOPED_TRACE(testing::Message() << "divisor " << d.divisor << " mode " << int(d.mode));
    // The divisor is only pending until the apply call that follows.
    cdrom_set_pending_speed_divisor(d.divisor);
    cdrom_apply_pending_speed_divisor();
    cdrom_set_instant_max_per_frame(d.instant);
    first_response(0x0E, {d.mode});
    setloc(10);
    const uint64_t issued = now();
    command(0x06);
    acknowledge();
    for (uint32_t n = 0; n < 2; ++n) {
      // `held` adds up once per sector already delivered. In the first row the second line rises
      // at 451584 + (225792 + 5000) + 5000 = 687376.
      expect_line_at(issued + d.first + n * (d.interval + d.held) + kDelivery);
      EXPECT_EQ(flags(), 1);
      acknowledge();
    }
    pause_and_settle();
  }
}

TEST_F(CdromDisc, GetlocLAndGetlocPDescribeTheReadPosition) {
  MOUNT_OR_SKIP(data_disc());
  setloc(10);
  command(0x06);
  acknowledge();
  advance(kFirstSector + kDelivery);
  ASSERT_EQ(flags(), 1);
  acknowledge();
  // GetlocL returns the header and subheader of LBA 10, already read: frame 160 is 00:02:10.
  // GetlocP returns track, index, relative and absolute time of LBA 11: frame 11 within the track
  // and 00:02:11 on the disc.
  EXPECT_EQ(first_response(0x10), (Bytes{0x00, 0x02, 0x10, 0x02, 0x00, 0x00, 0x08, 0x00})) << "the last sector";
  EXPECT_EQ(first_response(0x11), (Bytes{0x01, 0x01, 0x00, 0x00, 0x11, 0x00, 0x02, 0x11})) << "the next one";
}

TEST_F(CdromDisc, WholeSectorsStartWithTheHeader) {
  MOUNT_OR_SKIP(data_disc());
  first_response(0x0E, {0x20});
  setloc(10);
  command(0x06);
  acknowledge();
  advance(kFirstSector + kDelivery);
  ASSERT_EQ(flags(), 1);
  write(kPort3, 0, 0x80);
  // 585 words are 2340 bytes: the raw sector of 2352 without its 12 sync bytes.
  EXPECT_EQ(cdrom_dma_sector_words(), 585u);
  ASSERT_TRUE(cdrom_dma_data_ready());
  // Words are little-endian, so the header bytes 00 02 10 02 read as 0x02100200. The subheader
  // follows twice, as mode2_sector() stores it, and then the user data.
  EXPECT_EQ(cdrom_dma_read_word(), 0x02100200u) << "00:02:10, mode 2";
  EXPECT_EQ(cdrom_dma_read_word(), 0x00080000u) << "the subheader";
  EXPECT_EQ(cdrom_dma_read_word(), 0x00080000u);
  EXPECT_EQ(cdrom_dma_read_word() & 0xFF, pattern(10, 0));
}

TEST_F(CdromDisc, ASectorBehindAnUnacknowledgedInterruptIsDeferredUntil500CyclesAfterTheAcknowledge) {
  MOUNT_OR_SKIP(data_disc());
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  // ReadN's own INT3 is left pending on purpose, so the sector due 10 cycles earlier finds the
  // flag taken and is deferred.
  advance_to(issued + kFirstSector + 10);
  EXPECT_EQ(flags(), 3);
  EXPECT_EQ(snapshot().deferred_pending, 1);
  const uint64_t acked = now();
  acknowledge();
  advance(499);
  EXPECT_EQ(flags(), 0);
  advance(1);
  EXPECT_EQ(flags(), 1);
  // The 500 cycles only raise the flag; delivery takes its usual 5000 on top, so the line rises
  // 5500 cycles after the acknowledge.
  expect_line_at(acked + 500 + kDelivery);
  EXPECT_EQ(response(), Bytes{0x22});
  expect_data_of(10);
}

TEST_F(CdromDisc, OfTwoDeferredSectorsTheGuestSeesOnlyTheSecond) {
  MOUNT_OR_SKIP(data_disc());
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  advance_to(issued + kFirstSector + kSector + 10);
  // LBA 10 and 11 both fell due behind INT3. There is room for one deferred sector, so the later
  // one replaces the earlier, which is counted as lost.
  EXPECT_EQ(snapshot().lost, 1u);
  acknowledge();
  advance(500);
  EXPECT_EQ(flags(), 1);
  expect_data_of(11);
}

TEST_F(CdromDisc, XaSectorsAreDecodedNotDeliveredUnlessXaIsOff) {
  DiscBuilder b;
  b.data(10);
  // The data sectors added afterwards continue at LBA 13, since data() numbers them by the count
  // of sectors so far.
  for (uint32_t i = 0; i < 3; ++i) b.sectors.push_back(mode2_sector(10 + i, {1, 1, 0x64, 0x01}));
  b.data(10);
  MOUNT_OR_SKIP(b);
  first_response(0x0E, {0x40});
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  acknowledge();
  // The line stays set until acknowledged, so finding it clear one cycle earlier also proves that
  // LBA 10 to 12 raised nothing.
  expect_line_at(issued + kFirstSector + 3 * kSector + kDelivery);
  expect_data_of(13);
  EXPECT_EQ(cdrom_xa_stream_active(), 1);
  const CdromHistoryRecord* ring = nullptr;
  // The count returned is the number of records made, not capped at the ring size. Indexing the
  // ring with it directly holds only while the ring has not wrapped.
  const uint64_t n = cdrom_trace_ring(&ring);
  int decoded = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (ring[i].kind == 'A') {
      ++decoded;
      EXPECT_EQ(ring[i].b, 0x01010100u | (2352 / 32));
    }
  }
  EXPECT_EQ(decoded, 3);

  pause_and_settle();
  first_response(0x0E, {0x00});
  setloc(10);
  command(0x06);
  acknowledge();
  advance(kFirstSector + kDelivery);
  EXPECT_EQ(flags(), 1) << "with XA off a real-time audio sector is data";
  expect_data_of(10);
}

TEST_F(CdromDisc, AnXaEndOfFileWithAutoPauseStopsReadingWithInt4) {
  DiscBuilder b;
  b.data(10);
  // Submode 0xE4 is the 0x64 of a real-time audio sector plus the end-of-file bit 0x80. Mode 0x42
  // below joins XA (0x40) with auto-pause (0x02).
  b.sectors.push_back(mode2_sector(10, {1, 1, 0xE4, 0x01}));
  b.data(10);
  MOUNT_OR_SKIP(b);
  first_response(0x0E, {0x42});
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  acknowledge();
  advance_to(issued + kFirstSector);
  EXPECT_EQ(flags(), 4);
  EXPECT_EQ(snapshot().reading, 0);
}

TEST_F(CdromDisc, AnEndOfFileBehindAnInterruptWaitsUnsteppedThenFollowsTheAcknowledge) {
  DiscBuilder b;
  b.data(10);
  b.sectors.push_back(mode2_sector(10, {1, 1, 0xE4, 0x01}));
  b.data(10);
  MOUNT_OR_SKIP(b);
  first_response(0x0E, {0x42});
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  advance_to(issued + kFirstSector + 10);
  EXPECT_EQ(flags(), 3) << "ReadN's interrupt is still unacknowledged";
  EXPECT_EQ(snapshot().reading, 0);
  constexpr uint64_t kWait = 200000;
  // charge_cycles() instead of advance(), which would run the events at its end regardless of any
  // deadline. The bound allows the scheduler's regular steps but not one per cycle.
  EXPECT_LE(charge_cycles(kWait), kWait / kMaxDeadlineDistance + 4) << "the controller is not stepped while it waits";

  const uint64_t acked = now();
  write(kPort3, 1, 0x07);
  psx_memory_map.i_stat &= ~kCdromLine;
  // The end of file is raised one cycle after the acknowledge and delivered 5000 later, so the
  // line is still clear at 5000 and set at 5001. The acknowledge itself must therefore bring the
  // scheduler's deadline forward.
  charge_cycles(kDelivery);
  EXPECT_FALSE(line());
  charge_cycles(1);
  EXPECT_TRUE(line()) << "the end of file is raised one cycle after the acknowledge at " << acked;
  EXPECT_EQ(flags(), 4);
}

TEST_F(CdromDisc, CddaReportsItsPositionAndEndsAtTheLeadOutWithInt4) {
  DiscBuilder b;
  b.data(300);
  b.audio(150, 20, 1234);
  MOUNT_OR_SKIP(b);
  first_response(0x0E, {0x04});
  const uint64_t issued = now();
  command(0x03, {0x02});
  EXPECT_EQ(response(), Bytes{0x82});
  acknowledge();
  advance_to(issued + kSector);
  EXPECT_EQ(flags(), 1);
  // Audio starts at LBA 450, or frame 600, hence 00:08:00. The last two bytes are the peak, low
  // byte first: 1234 is 0x04D2.
  EXPECT_EQ(response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x08, 0x00, 0xD2, 0x04})) << "absolute time at frame 0";
  acknowledge();
  advance_to(issued + 11 * kSector);
  EXPECT_EQ(flags(), 1);
  // Relative time is marked by 0x80 added to the seconds, so 00 80 10 stands for 00:00:10.
  EXPECT_EQ(response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x10, 0xD2, 0x04})) << "relative time at frame 10";
  acknowledge();
  advance_to(issued + 20 * kSector - 1);
  // Nothing was acknowledged since frame 10, so a clear flag shows that frames 11 to 18 raised no
  // report.
  EXPECT_EQ(flags(), 0);
  advance(1);
  EXPECT_EQ(flags(), 4);
  EXPECT_EQ(response(), Bytes{0x02}) << "playing bit cleared";
}

TEST_F(CdromDisc, ASwapOpensTheLidAndIdentifiesTheNewDiscOnceClosed) {
  const std::string first = data_disc().write("first"), second = data_disc(50).write("second");
  const char* paths[] = {first.c_str(), second.c_str()};
  cdrom_init(paths[0]);
  if (!cdrom_disc_present()) GTEST_SKIP() << "this build has no disc image reader";
  cdrom_set_disc_list(paths, 2, 1);
  const uint64_t opened = now();
  ASSERT_EQ(cdrom_select_disc(2), 1);
  EXPECT_EQ(cdrom_current_disc(), 2);
  advance(kDelivery);
  EXPECT_EQ(response(), (Bytes{0x11, 0x08}));
  acknowledge();
  command(0x1A);
  advance(kDelivery);
  acknowledge();
  advance(40000);
  EXPECT_EQ(flags(), 5);
  EXPECT_EQ(response(), (Bytes{0x19, 0x80}));
  acknowledge();
  // The lid stays open for 150 * kSector = 67737600 cycles, counted from the swap and not from the
  // commands sent meanwhile.
  advance_to(opened + 67737600);
  EXPECT_EQ(first_response(0x01), Bytes{0x12});
  EXPECT_EQ(first_response(0x01), Bytes{0x02});
  // Only the second image has 50 sectors, so this tells the new disc from the old.
  EXPECT_EQ(cdrom_disc_leadout(), 50u);
}

TEST_F(CdromDisc, MotorOnPlayAndARepeatedReadN) {
  MOUNT_OR_SKIP(data_disc());
  command(0x07);
  EXPECT_EQ(flags(), 5);
  EXPECT_EQ(response(), (Bytes{0x03, 0x20})) << "the motor already runs";
  acknowledge();
  advance(100000);
  EXPECT_EQ(flags(), 0) << "no second response";

  setloc(20);
  EXPECT_EQ(first_response(0x03, {0x00}), Bytes{0x82}) << "a data track: the playing bit without play";
  advance(2 * kSector);
  EXPECT_EQ(flags(), 0);
  first_response(0x09);
  advance(3000000);
  // Takes the pause's second response; left pending, it would hold up the commands below.
  acknowledge();

  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  acknowledge();
  advance(kSector);
  // Sent halfway to the first sector. A restarted read would deliver only after about 3 * kSector,
  // while the line is expected at the original 2 * kSector.
  EXPECT_EQ(first_response(0x06), Bytes{0x22}) << "the read goes on";
  expect_line_at(issued + kFirstSector + kDelivery);
  expect_data_of(10);
}

TEST_F(CdromDisc, PauseWaitsLongerFurtherOutAndAtSingleSpeed) {
  MOUNT_OR_SKIP(data_disc(5000));
  const struct {
    uint8_t mode;
    uint32_t lba;
    uint64_t delay;
  } pauses[] = {{0x80, 0, 1124584}, {0x00, 0, 2 * 1124584}, {0x80, 4500, 1124584 + 42596}};
  for (const auto& p : pauses) {
    SCOPED_TRACE(testing::Message() << "mode " << int(p.mode) << " lba " << p.lba);
    first_response(0x0E, {p.mode});
    setloc(p.lba);
    command(0x06);
    acknowledge();
    const uint64_t issued = now();
    command(0x09);
    EXPECT_EQ(response(), Bytes{0x02}) << "reading bit cleared";
    acknowledge();
    advance_to(issued + p.delay - 1);
    EXPECT_EQ(flags(), 0);
    advance(1);
    EXPECT_EQ(flags(), 2);
    acknowledge();
  }
}

TEST_F(CdromDisc, AStateSavedWithTheLidOpenReopensItOnLoad) {
  MOUNT_OR_SKIP(data_disc());
  cdrom_reinsert_disc();
  advance(kDelivery);
  acknowledge();
  std::vector<uint8_t> r(cdrom_state_size());
  cdrom_save_state(r.data());
  // Longer than the lid's 67737600 cycles, so the running drive has closed again before the older
  // state is loaded.
  advance(70000000);
  ASSERT_EQ(cdrom_disc_present(), 1);
  const uint64_t loaded = now();
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  EXPECT_EQ(cdrom_disc_present(), 0);
  // The full open time counts from the load, although 5000 cycles of it had passed when the state
  // was saved.
  advance_to(loaded + 67737600 - 1);
  EXPECT_EQ(cdrom_disc_present(), 0);
  advance(1);
  EXPECT_EQ(cdrom_disc_present(), 1);
  EXPECT_EQ(first_response(0x01), Bytes{0x12}) << "shell-open reported once";
  EXPECT_EQ(first_response(0x01), Bytes{0x02});
}

TEST_F(CdromDisc, AHalfReadBufferIsRestoredAtItsPositionAndTheNextSectorFollows) {
  MOUNT_OR_SKIP(data_disc());
  setloc(10);
  const uint64_t issued = now();
  command(0x06);
  acknowledge();
  for (uint32_t n = 0; n < 5; ++n) {
    advance_to(issued + kFirstSector + n * kSector + kDelivery);
    acknowledge();
  }
  write(kPort3, 0, 0x80);
  for (int i = 0; i < 1024; ++i) psx_io_read8(kPort2);
  std::vector<uint8_t> r(cdrom_state_size());
  cdrom_save_state(r.data());
  // Stops the read after the save, so the sector that follows the load can only come from the
  // restored state.
  first_response(0x09);
  ASSERT_TRUE(cdrom_load_state(r.data(), uint32_t(r.size())));
  EXPECT_EQ(psx_io_read8(kPort2), pattern(14, 1024));
  advance(kSector);
  ASSERT_EQ(flags(), 1);
  acknowledge();
  expect_data_of(15);
}

TEST_F(CdromDisc, LoadsCountAsActiveForThirtyFramesAfterTheLastSector) {
  MOUNT_OR_SKIP(data_disc());
  psx_host_frame_counter = 100;
  const uint32_t bursts_before = cdrom_burst_count();
  setloc(10);
  command(0x06);
  acknowledge();
  advance(kFirstSector + kDelivery);
  acknowledge();
  EXPECT_EQ(cdrom_load_active(), 1);
  EXPECT_EQ(cdrom_data_read_active(), 1);
  first_response(0x09);
  advance(3000000);
  acknowledge();
  EXPECT_EQ(cdrom_data_read_active(), 0);
  // The last sector came in frame 100. A difference of 30 still counts as active and 31 does not,
  // though the read itself ended with the pause.
  psx_host_frame_counter = 130;
  EXPECT_EQ(cdrom_load_active(), 1);
  psx_host_frame_counter = 131;
  EXPECT_EQ(cdrom_load_active(), 0);
  EXPECT_EQ(cdrom_burst_count(), bursts_before + 1) << "one burst, newest first below";
  CdromBurst bursts[1];
  ASSERT_EQ(cdrom_recent_bursts(bursts, 1), 1);
  EXPECT_EQ(bursts[0].first_frame, 100u);
  EXPECT_GE(bursts[0].sectors, 1u);
}

}  // namespace
}  // namespace cdrom_test
