// Readers of the controller's state and records: the state snapshot, the last
// sector, and the timing window over the sector timing ring.
#include <cstdio>
#include <cstring>

#include "cdrom/controller/state.h"
#include "core/mem/memory_map.h"

namespace {

// The results of late_bin index this many counters, and the format string in cdrom_timing_status
// spells out five of them, so all three change together.
constexpr uint32_t kLateBins = 5;

const CdromSectorBuffer& current_buffer() { return cd.buffers[cd.current % kSectorBuffers]; }

struct TimingStats {
  uint64_t data, exact, early, late, late_sum, late_max, bins[kLateBins];
  uint64_t armed, arm_sum, arm_max, exposed, exposure_sum, exposure_max, exposure_over;
  uint64_t pended, lost, refills;
  uint64_t earliest_scheduled, latest_fetch;
};

// Takes a lateness of 0 or more. Each bound belongs to the lower bin: 64 gives 1, 65 gives 2, 5000
// gives 3 and 5001 gives 4.
uint32_t late_bin(int64_t late) {
  if (late == 0) return 0;
  if (late <= 64) return 1;
  if (late <= 1024) return 2;
  if (late <= 5000) return 3;
  return 4;
}

// Delays are measured in cycles from the record's fetch. The raise and exposure times are read
// only under their flags, since a record that never got them holds zero there and the unsigned
// subtraction would wrap to a huge delay.
void add_record(TimingStats& st, const CdromTimingRecord& r) {
  // The unsigned difference is read as signed, so a fetch at 990 for a schedule of 1000 gives -10
  // and counts as early, not as hugely late.
  const int64_t late = int64_t(r.fetch - r.scheduled);
  ++st.data;
  if (late == 0) ++st.exact;
  if (late < 0) ++st.early;
  if (late > 0) ++st.late;
  if (late >= 0) {
    st.late_sum += uint64_t(late);
    if (uint64_t(late) > st.late_max) st.late_max = uint64_t(late);
    ++st.bins[late_bin(late)];
  }
  if (r.flags & kTimingRaised) {
    const uint64_t d = r.raise - r.fetch;
    ++st.armed;
    st.arm_sum += d;
    if (d > st.arm_max) st.arm_max = d;
  }
  if (r.flags & kTimingExposed) {
    const uint64_t d = r.exposure - r.fetch;
    ++st.exposed;
    st.exposure_sum += d;
    if (d > st.exposure_max) st.exposure_max = d;
    if (d > kSectorCycles) ++st.exposure_over;
  }
  if (r.flags & kTimingDeferred) ++st.pended;
  if (r.flags & kTimingLost) ++st.lost;
  if (r.flags & kTimingDmaRefill) ++st.refills;
  // The totals start at zero, which would win every minimum, so the first data record sets the
  // value whatever it is. The maximum below needs no such case.
  if (st.data == 1 || r.scheduled < st.earliest_scheduled) st.earliest_scheduled = r.scheduled;
  if (r.fetch > st.latest_fetch) st.latest_fetch = r.fetch;
}

uint64_t average(uint64_t sum, uint64_t n) { return n ? sum / n : 0; }

}  // namespace

void cdrom_state_snapshot(CdromStateSnapshot* out) {
  if (!out) return;
  const CdromSectorBuffer& b = current_buffer();
  // A null base asks for the count alone, which is also the sequence number that the next history
  // record will get.
  uint64_t seq = cdrom_trace_ring(nullptr);
  *out = {};
  out->history_seq = seq;
  out->index = cd.index;
  out->status = cd.status;
  out->request = cd.request;
  out->irq_enable = cd.irq_enable;
  out->irq_flags = cd.irq_flags;
  out->mode = cd.mode;
  out->setloc_m = cd.setloc_m;
  out->setloc_s = cd.setloc_s;
  out->setloc_f = cd.setloc_f;
  out->pending_cmd = cd.pending_cmd;
  out->queued_cmd = cd.queued_cmd;
  out->queued = uint8_t(cd.queued);
  out->queued_count = uint8_t(cd.queued_count);
  out->disc_present = cdrom_disc_present();
  out->param_count = int32_t(cd.param_count);
  out->response_pos = int32_t(cd.response_pos);
  out->response_len = int32_t(cd.response_len);
  // Position and size come from the buffer that cd.current selects, while the last_ fields further
  // down describe the latest fetched sector, which can sit in another buffer or in none.
  out->buffer_pos = int32_t(b.pos);
  out->buffer_unread = cd_buffer_unread(b) ? 1 : 0;
  out->buffer_size = int32_t(b.size);
  out->reading = int32_t(cd.reading);
  out->read_m = int32_t(cd.read_m);
  out->read_s = int32_t(cd.read_s);
  out->read_f = int32_t(cd.read_f);
  out->read_cmd = cd.read_cmd;
  out->filter_file = cd.filter_file;
  out->filter_channel = cd.filter_channel;
  out->muted = cd.muted;
  out->read_timer = cd.read_timer;
  out->irq_cycles = cd_cycles_until(cd.irq_deadline);
  out->pending_active = int32_t(cd.pending_active);
  out->pending_cycles = cd.pending_active ? cd_cycles_until(cd.pending_deadline) : 0;
  out->pending_second = int32_t(cd.pending_second);
  out->divisor = cd.divisor;
  out->i_stat = psx_memory_map.i_stat;
  out->last_lba = cd.last_lba;
  out->last_size = int32_t(cd.last_size);
  out->last_frame = int32_t(cd.last_frame);
  out->last_mode = cd.last_mode;
  out->last_raw = cd.last_raw;
  out->deferred = cd.deferred_count;
  out->lost = cd.lost_count;
  out->underruns = cd.underruns;
  out->overwritten = cd.overwritten;
  out->paced_steps = cd.paced_steps;
  out->paced_cycles = cd.paced_cycles;
  out->deferred_pending = cd.deferred_pending;
}

// The description in info is filled before any check on the copy, so a caller can pass a null out
// to get it alone, with a return of 0.
uint32_t cdrom_last_sector_copy(uint32_t start, uint32_t length, uint8_t* out, CdromLastSectorInfo* info) {
  const CdromSectorBuffer& b = current_buffer();
  if (info) {
    *info = {cd_buffer_unread(b) ? 1 : 0, int32_t(b.pos), int32_t(b.size), cd.last_lba, int32_t(cd.last_size),
             int32_t(cd.last_frame), cd.last_mode, cd.last_raw};
  }
  const uint32_t size = cd.last_size > kSectorBytes ? kSectorBytes : cd.last_size;
  // Testing start against size first keeps size - start from wrapping. With size 2048, start 2000
  // and length 100, the copy is 48 bytes.
  if (!out || size == 0 || start >= size) return 0;
  const uint32_t n = length < size - start ? length : size - start;
  std::memcpy(out, cd.last_sector + start, n);
  return n;
}

// Opens a new window by remembering the current sequence and cycle. The ring keeps its records,
// and int1_count runs on.
void cdrom_timing_reset() {
  cd.window_seq = cdrom_timing_sequence();
  cd.stream_starts = 0;
  cd.window_cycle = cd_now();
  cd.read_start_count = cd.read_start_cycles = cd.pause_count = cd.pause_cycles = 0;
  cd.seek_count = cd.seek_cycles = cd.motor_count = cd.motor_cycles = cd.stop_count = cd.stop_cycles = 0;
}

void cdrom_timing_status(char* buffer, int32_t length) {
  if (!buffer || length < 1) return;
  const uint64_t next = cdrom_timing_sequence();
  const uint64_t records = next - cd.window_seq;
  // Once the window outgrows the ring, its oldest records have been overwritten. With window_seq
  // 100 and next 5000 there are 4900 records; the scan covers 4096 from sequence 904, and 804 are
  // reported as dropped.
  const uint64_t scanned = records < kCdromTimingRing ? records : kCdromTimingRing;
  TimingStats st = {};
  for (uint64_t seq = next - scanned; seq < next; ++seq) {
    CdromTimingRecord r;
    if (cdrom_timing_record(int64_t(seq), &r) && (r.flags & kTimingData)) add_record(st, r);
  }
  // Without data records both ends are 0, and an early fetch can precede its schedule; the test
  // gives 0 there instead of a wrapped difference.
  const uint64_t span = st.latest_fetch > st.earliest_scheduled ? st.latest_fetch - st.earliest_scheduled : 0;
  const uint64_t latency =
      cd.read_start_cycles + cd.pause_cycles + cd.seek_cycles + cd.motor_cycles + cd.stop_cycles;
  using ull = unsigned long long;
  // Writes key and value pairs without enclosing braces, cut to length - 1 characters and
  // terminated. Conversions and arguments must agree in order and number. late_cycles_avg divides
  // by the late sectors alone, leaving out the exact ones.
  std::snprintf(
      buffer, size_t(length),
      "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
      "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
      "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
      "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
      "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
      "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
      "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
      "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
      ull(cd.stream_starts), ull(records), ull(records > kCdromTimingRing ? records - kCdromTimingRing : 0),
      ull(st.data), ull(st.exact), ull(st.early), ull(st.late), ull(average(st.late_sum, st.late)),
      ull(st.late_max), ull(st.bins[0]), ull(st.bins[1]), ull(st.bins[2]), ull(st.bins[3]), ull(st.bins[4]),
      ull(st.armed), ull(average(st.arm_sum, st.armed)), ull(st.arm_max), ull(st.exposed),
      ull(average(st.exposure_sum, st.exposed)), ull(st.exposure_max), ull(st.exposure_over), ull(st.pended),
      ull(st.lost), ull(st.refills), ull(span), ull(cd_now() - cd.window_cycle), ull(cd.read_start_count),
      ull(cd.read_start_cycles), ull(cd.pause_count), ull(cd.pause_cycles), ull(cd.seek_count),
      ull(cd.seek_cycles), ull(cd.motor_count), ull(cd.motor_cycles), ull(cd.stop_count), ull(cd.stop_cycles),
      ull(latency));
}

uint64_t cdrom_int1_delivered_count() { return cd.int1_count; }
