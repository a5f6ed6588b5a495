// The event records: ring wrap, what a register access and a command leave,
// and the timing window right after a reset.
#include <string>

#include "controller_fixture.h"

namespace cdrom_test {
namespace {

using CdromHistory = ControllerTest;

// Checks the diagnostic records the controller keeps beside its emulated state. The history count
// goes on rising past the ring size, while a record's slot is its sequence number modulo that
// size. Command records separate queued from issued commands, and the timing and snapshot queries
// are tested where there is nothing to report yet.
TEST_F(CdromHistory, TheHistoryRingWrapsAtItsSize) {
  const CdromHistoryRecord* ring = nullptr;
  ASSERT_EQ(cdrom_trace_ring(&ring), 1u) << "the reset's record";
  EXPECT_EQ(ring[0].kind, 'N');
  for (uint32_t i = 0; i < kCdromHistoryRing; ++i) cdrom_read_register(0x1F801800);
  EXPECT_EQ(cdrom_trace_ring(nullptr), 65537u);
  // The reset took sequence 0, so the 65536 reads are numbered 1 to 65536 and the last one
  // overwrites slot 0.
  EXPECT_EQ(ring[0].seq, 65536u);
  EXPECT_EQ(ring[0].kind, 'R');
  cdrom_trace_clear();
  EXPECT_EQ(cdrom_trace_ring(nullptr), 0u);
}

TEST_F(CdromHistory, CommandsAreRecordedQueuedAndIssued) {
  command(0x01);
  command(0x19, {0x20});
  // The second command was queued behind the first one's interrupt. This acknowledge issues it,
  // which adds the third record without any time passing.
  acknowledge();
  const CdromCommandRecord* ring = nullptr;
  ASSERT_EQ(cdrom_command_history_ring(&ring), 3u);
  EXPECT_EQ(ring[0].kind, 'C');
  EXPECT_EQ(ring[0].response_len, 1);
  EXPECT_EQ(ring[1].kind, 'Q');
  EXPECT_EQ(ring[1].cmd, 0x19);
  EXPECT_EQ(ring[1].param_count, 1);
  EXPECT_EQ(ring[2].kind, 'C');
  EXPECT_EQ(ring[2].response[0], 0x94);
}

TEST_F(CdromHistory, TimingStatusAfterAReset) {
  cdrom_timing_reset();
  advance(1234);
  char text[2048];
  cdrom_timing_status(text, sizeof text);
  const std::string s = text;
  // rfind with position 0 matches only at the start of the text, so this is a prefix check.
  EXPECT_EQ(s.rfind("\"stream_starts\":0,\"records\":0,\"dropped\":0,", 0), 0u) << s;
  EXPECT_NE(s.find("\"late_bins\":[0,0,0,0,0]"), std::string::npos);
  EXPECT_NE(s.find("\"window_cycles\":1234,"), std::string::npos);
  CdromTimingRecord r;
  EXPECT_EQ(cdrom_timing_record(-1, &r), 0);
  // The current sequence number belongs to the next record, so it is out of range just as -1 is.
  EXPECT_EQ(cdrom_timing_record(int64_t(cdrom_timing_sequence()), &r), 0);
}

TEST_F(CdromHistory, SnapshotAndLastSectorInfo) {
  first_response(0x0E, {0xA0});
  CdromStateSnapshot snap;
  cdrom_state_snapshot(&snap);
  EXPECT_EQ(snap.mode, 0xA0);
  EXPECT_EQ(snap.disc_present, 0);
  EXPECT_EQ(snap.last_lba, -1);
  EXPECT_EQ(snap.divisor, 1);
  CdromLastSectorInfo info;
  uint8_t out[16];
  EXPECT_EQ(cdrom_last_sector_copy(0, sizeof out, out, &info), 0u);
  EXPECT_EQ(info.last_lba, -1);
  EXPECT_EQ(cdrom_dma_sector_words(), 585u) << "an empty buffer with whole sectors";
}

}  // namespace
}  // namespace cdrom_test
