// The controller's save record, and the after-load boost that keeps restored
// deadlines close for a while.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/controller/state.h"
#include "core/state/state_record.h"

namespace {

// Turns the live controller state into a flat record and back, then shortens the waits for a while
// after a load. Saving copies cd into a CdromRecord through capture; loading reads the bytes into
// a local record first and only then writes cd through apply. Absolute deadlines become remaining
// cycles on the way out and are rebuilt from the current cycle on the way in, so a record does not
// depend on the clock it was taken at. The boost is separate: loading does not start it, so the
// caller arms it afterwards and then ticks it down.
constexpr int32_t kBoostFrames = 180;
constexpr uint32_t kBoostCap = 4096;

// The record as it travels; deadlines are cycles remaining at save time.
struct CdromRecord {
  uint8_t index, status, request, irq_enable, irq_flags;
  int32_t irq_delivered, raise_seq, delivered_seq, irq_cycles;
  uint8_t params[kFifoBytes];
  int32_t param_count;
  uint8_t response[kFifoBytes];
  int32_t response_pos, response_len;
  uint8_t buffer[kSectorBytes];
  int32_t buffer_pos, buffer_unread, buffer_size;
  uint8_t last_sector[kSectorBytes];
  int32_t last_lba, last_size;
  uint8_t subq[12];
  int32_t subq_valid, last_frame;
  uint8_t last_mode, last_raw, last_header_mode;
  uint8_t last_sub[4];
  uint8_t setloc[3];
  int32_t setloc_lba, long_seek, reading;
  int32_t read_msf[3];
  uint8_t mode, read_cmd;
  int32_t read_timer;
  uint8_t filter_file, filter_channel, muted;
  int32_t cdda_playing, cdda_track, cdda_lba, cdda_timer, cdda_end_pending, data_end_pending;
  uint64_t cdda_sectors;
  int32_t xa_hist[4];
  uint8_t xa_last[3];
  int32_t xa_active, divisor, pending_divisor, instant_per_frame;
  uint8_t pending_cmd;
  int32_t pending_active, pending_cycles, pending_second;
  uint8_t queued_cmd;
  uint8_t queued_params[kFifoBytes];
  int32_t queued_count, queued;
  uint8_t deferred_pending, deferred_status;
};

// The one list of members that sizing, saving and loading all walk, so the three agree on content
// and order. A member added to the record but not here is never handed to the visitor, and a
// changed order changes the sequence in which members are visited. The && chain stops at the first
// member for which the visitor returns false.
constexpr auto kFields = [](auto& r, auto& v) {
  return v(r.index) && v(r.status) && v(r.request) && v(r.irq_enable) && v(r.irq_flags) && v(r.irq_delivered) &&
         v(r.raise_seq) && v(r.delivered_seq) && v(r.irq_cycles) && v(r.params) && v(r.param_count) &&
         v(r.response) && v(r.response_pos) && v(r.response_len) && v(r.buffer) && v(r.buffer_pos) &&
         v(r.buffer_unread) && v(r.buffer_size) && v(r.last_sector) && v(r.last_lba) && v(r.last_size) &&
         v(r.subq) && v(r.subq_valid) && v(r.last_frame) && v(r.last_mode) && v(r.last_raw) &&
         v(r.last_header_mode) && v(r.last_sub) && v(r.setloc) && v(r.setloc_lba) && v(r.long_seek) &&
         v(r.reading) && v(r.read_msf) && v(r.mode) && v(r.read_cmd) && v(r.read_timer) && v(r.filter_file) &&
         v(r.filter_channel) && v(r.muted) && v(r.cdda_playing) && v(r.cdda_track) && v(r.cdda_lba) &&
         v(r.cdda_timer) && v(r.cdda_end_pending) && v(r.data_end_pending) && v(r.cdda_sectors) && v(r.xa_hist) &&
         v(r.xa_last) && v(r.xa_active) && v(r.divisor) && v(r.pending_divisor) && v(r.instant_per_frame) &&
         v(r.pending_cmd) && v(r.pending_active) && v(r.pending_cycles) && v(r.pending_second) &&
         v(r.queued_cmd) && v(r.queued_params) && v(r.queued_count) && v(r.queued) && v(r.deferred_pending) &&
         v(r.deferred_status);
};

// The sign is tested before the cast, because -1 as uint32_t would be 4294967295 and end up at the
// limit. With a limit of 16, -1 gives 0, 7 stays 7 and 20 gives 16.
uint32_t clamp_count(int32_t v, uint32_t limit) { return v < 0 ? 0 : (uint32_t(v) > limit ? limit : uint32_t(v)); }

CdromRecord capture() {
  CdromRecord r = {};
  // Only the current buffer travels in full; the remainder keeps the index inside the array of
  // eight.
  const CdromSectorBuffer& b = cd.buffers[cd.current % kSectorBuffers];
  r.index = cd.index;
  r.status = cd.status;
  r.request = cd.request;
  r.irq_enable = cd.irq_enable;
  r.irq_flags = cd.irq_flags;
  r.irq_delivered = int32_t(cd.irq_delivered);
  r.raise_seq = int32_t(cd.raise_seq);
  r.delivered_seq = int32_t(cd.delivered_seq);
  // Zero covers both no deadline and one already reached, and apply turns either into 0, the value
  // for none.
  r.irq_cycles = cd_cycles_until(cd.irq_deadline);
  std::memcpy(r.params, cd.params, kFifoBytes);
  r.param_count = int32_t(cd.param_count);
  std::memcpy(r.response, cd.response, kFifoBytes);
  r.response_pos = int32_t(cd.response_pos);
  r.response_len = int32_t(cd.response_len);
  std::memcpy(r.buffer, b.data, kSectorBytes);
  r.buffer_pos = int32_t(b.pos);
  // Derived from pos and size. apply does not read it back, since the restored pos and size
  // already decide whether bytes are left.
  r.buffer_unread = cd_buffer_unread(b) ? 1 : 0;
  r.buffer_size = int32_t(b.size);
  std::memcpy(r.last_sector, cd.last_sector, kSectorBytes);
  r.last_lba = cd.last_lba;
  r.last_size = int32_t(cd.last_size);
  std::memcpy(r.subq, cd.subq, 12);
  r.subq_valid = int32_t(cd.subq_valid);
  // Written as zero whatever cd.last_frame holds, so loading a record saved here sets
  // cd.last_frame to 0.
  r.last_frame = 0;
  r.last_mode = cd.last_mode;
  r.last_raw = cd.last_raw;
  r.last_header_mode = cd.last_header_mode;
  std::memcpy(r.last_sub, cd.last_sub, 4);
  r.setloc[0] = cd.setloc_m;
  r.setloc[1] = cd.setloc_s;
  r.setloc[2] = cd.setloc_f;
  r.setloc_lba = cd.setloc_lba;
  r.long_seek = int32_t(cd.long_seek);
  r.reading = int32_t(cd.reading);
  r.read_msf[0] = int32_t(cd.read_m);
  r.read_msf[1] = int32_t(cd.read_s);
  r.read_msf[2] = int32_t(cd.read_f);
  r.mode = cd.mode;
  r.read_cmd = cd.read_cmd;
  // The countdown is saved but next_sector_deadline is not; apply rebuilds that deadline from this
  // value.
  r.read_timer = cd.read_timer;
  r.filter_file = cd.filter_file;
  r.filter_channel = cd.filter_channel;
  r.muted = cd.muted;
  r.cdda_playing = int32_t(cd.cdda_playing);
  r.cdda_track = int32_t(cd.cdda_track);
  r.cdda_lba = int32_t(cd.cdda_lba);
  r.cdda_timer = cd.cdda_timer;
  r.cdda_end_pending = int32_t(cd.cdda_end_pending);
  r.data_end_pending = int32_t(cd.data_end_pending);
  r.cdda_sectors = cd.cdda_sectors;
  std::memcpy(r.xa_hist, cd.xa_hist, sizeof r.xa_hist);
  r.xa_last[0] = cd.xa_file;
  r.xa_last[1] = cd.xa_channel;
  r.xa_last[2] = cd.xa_coding;
  r.xa_active = int32_t(cd.xa_active);
  r.divisor = cd.divisor;
  r.pending_divisor = cd.pending_divisor;
  r.instant_per_frame = cd.instant_per_frame;
  r.pending_cmd = cd.pending_cmd;
  r.pending_active = int32_t(cd.pending_active);
  // Unlike the interrupt delay, zero is unambiguous here: pending_active tells a second phase that
  // is due now from none at all.
  r.pending_cycles = cd.pending_active ? cd_cycles_until(cd.pending_deadline) : 0;
  r.pending_second = int32_t(cd.pending_second);
  r.queued_cmd = cd.queued_cmd;
  std::memcpy(r.queued_params, cd.queued_params, kFifoBytes);
  r.queued_count = int32_t(cd.queued_count);
  r.queued = int32_t(cd.queued);
  r.deferred_pending = cd.deferred_pending;
  r.deferred_status = cd.deferred_status;
  return r;
}

// Buffer 1 gets the sector of a deferred data-ready interrupt back from the
// last-sector copy, so the interrupt still hands the guest that sector once.
void restore_deferred(const CdromRecord& r, uint64_t now) {
  // Cleared before the test, so that the early return also leaves nothing of a deferral that was
  // running before the load.
  cd.deferred_timing_seq = -1;
  cd.deferred_buffer = 0;
  cd.deferred_deadline = 0;
  const uint32_t size = clamp_count(r.last_size, kSectorBytes);
  // Without sector bytes there is nothing to hand over, so the pending flag that apply has just
  // copied is taken back.
  if (!r.deferred_pending || size == 0) {
    cd.deferred_pending = 0;
    return;
  }
  // Buffer 0 already holds the saved current sector and cd.current points at it, so the deferred
  // sector needs a buffer of its own.
  CdromSectorBuffer& b = cd.buffers[1];
  std::memcpy(b.data, r.last_sector, kSectorBytes);
  b.size = size;
  b.pos = 0;
  // Replaces the 0 that apply set, because buffer 1 is now the one filled last.
  cd.last_filled = 1;
  cd.deferred_buffer = 1;
  // With the interrupt already acknowledged the deferral runs again; else the
  // acknowledge starts it.
  if (r.irq_flags == 0) cd.deferred_deadline = now + kDeferralDelay;
}

// Writes the record over cd. The clock is read once so that all rebuilt deadlines share one base.
// Counts that describe array contents are limited to the array sizes, because the record's
// integers can hold values the arrays cannot.
void apply(const CdromRecord& r) {
  const uint64_t now = cd_now();
  cd.index = r.index & 3;
  cd.status = r.status;
  cd.request = r.request;
  cd.irq_enable = r.irq_enable;
  cd.irq_flags = r.irq_flags;
  cd.irq_delivered = uint32_t(r.irq_delivered);
  cd.raise_seq = uint32_t(r.raise_seq);
  cd.delivered_seq = uint32_t(r.delivered_seq);
  // A remaining time of 300 at cycle 10000 gives 10300. Zero or less must give 0 and not now,
  // since 0 is what means no deadline.
  cd.irq_deadline = r.irq_cycles > 0 ? now + uint32_t(r.irq_cycles) : 0;
  std::memcpy(cd.params, r.params, kFifoBytes);
  cd.param_count = clamp_count(r.param_count, kFifoBytes);
  std::memcpy(cd.response, r.response, kFifoBytes);
  cd.response_len = clamp_count(r.response_len, kFifoBytes);
  // Limited by the length restored just above, so the length has to be set first. A saved length
  // of 20 becomes 16, and a position of 18 then becomes 16 as well, never past the end.
  cd.response_pos = clamp_count(r.response_pos, cd.response_len);

  // Empties all eight, since sectors buffered before the load do not belong to the restored state.
  // This has to come before buffer 0 is filled here and buffer 1 in restore_deferred.
  for (CdromSectorBuffer& b : cd.buffers) b.size = b.pos = 0;
  CdromSectorBuffer& b = cd.buffers[0];
  std::memcpy(b.data, r.buffer, kSectorBytes);
  // An impossible size empties the buffer instead of being cut to the limit, and a position beyond
  // the size starts over at 0. Position 2048 in a sector of 2048 is kept, as it means fully read;
  // a size of 5000 becomes 0, which forces the position to 0 too.
  b.size = r.buffer_size < 0 || uint32_t(r.buffer_size) > kSectorBytes ? 0 : uint32_t(r.buffer_size);
  b.pos = r.buffer_pos < 0 || uint32_t(r.buffer_pos) > b.size ? 0 : uint32_t(r.buffer_pos);
  cd.current = cd.last_filled = 0;

  std::memcpy(cd.last_sector, r.last_sector, kSectorBytes);
  cd.last_lba = r.last_lba;
  cd.last_size = clamp_count(r.last_size, kSectorBytes);
  std::memcpy(cd.subq, r.subq, 12);
  cd.subq_valid = uint32_t(r.subq_valid);
  cd.last_frame = uint32_t(r.last_frame);
  cd.last_mode = r.last_mode;
  cd.last_raw = r.last_raw;
  cd.last_header_mode = r.last_header_mode;
  std::memcpy(cd.last_sub, r.last_sub, 4);
  cd.setloc_m = r.setloc[0];
  cd.setloc_s = r.setloc[1];
  cd.setloc_f = r.setloc[2];
  cd.setloc_lba = r.setloc_lba;
  // Not part of the record, so it gets a fixed value here instead of keeping the one from before
  // the load.
  cd.setloc_unconsumed = 0;
  cd.long_seek = uint32_t(r.long_seek);
  cd.reading = uint32_t(r.reading);
  cd.read_m = uint32_t(r.read_msf[0]);
  cd.read_s = uint32_t(r.read_msf[1]);
  cd.read_f = uint32_t(r.read_msf[2]);
  cd.mode = r.mode;
  cd.read_cmd = r.read_cmd;
  cd.read_timer = r.read_timer;
  cd.filter_file = r.filter_file;
  cd.filter_channel = r.filter_channel;
  cd.muted = r.muted;
  cd.cdda_playing = uint32_t(r.cdda_playing);
  cd.cdda_track = uint32_t(r.cdda_track);
  cd.cdda_lba = uint32_t(r.cdda_lba);
  cd.cdda_timer = r.cdda_timer;
  cd.cdda_end_pending = uint32_t(r.cdda_end_pending);
  cd.data_end_pending = uint32_t(r.data_end_pending);
  cd.cdda_sectors = r.cdda_sectors;
  std::memcpy(cd.xa_hist, r.xa_hist, sizeof cd.xa_hist);
  cd.xa_file = r.xa_last[0];
  cd.xa_channel = r.xa_last[1];
  cd.xa_coding = r.xa_last[2];
  cd.xa_active = uint32_t(r.xa_active);
  cd.divisor = r.divisor;
  cd.pending_divisor = r.pending_divisor;
  cd.instant_per_frame = r.instant_per_frame;
  cd.pending_cmd = r.pending_cmd;
  cd.pending_active = uint32_t(r.pending_active);
  // An active second phase with no time left becomes due at the current cycle; the inner test
  // keeps a negative count from turning into a huge unsigned delay.
  cd.pending_deadline = r.pending_active ? now + uint32_t(r.pending_cycles > 0 ? r.pending_cycles : 0) : 0;
  cd.pending_second = uint32_t(r.pending_second);
  cd.queued_cmd = r.queued_cmd;
  std::memcpy(cd.queued_params, r.queued_params, kFifoBytes);
  cd.queued_count = clamp_count(r.queued_count, kFifoBytes);
  cd.queued = uint32_t(r.queued);
  cd.deferred_pending = r.deferred_pending;
  cd.deferred_status = r.deferred_status;
  // Needs the emptied buffers and the copied deferred_pending flag: it may fill buffer 1, and
  // clears the flag again if no sector was saved.
  restore_deferred(r, now);

  // With no read running, a sector deadline left from before the load must go. Otherwise a
  // countdown of 1000 restored at cycle 50000 puts the next sector at 51000.
  if (!cd.reading) {
    cd.next_sector_deadline = 0;
  } else if (cd.read_timer > 0) {
    cd.next_sector_deadline = now + uint32_t(cd.read_timer);
  }

  // The lid fields are not in the record. They are cleared and then worked out from the restored
  // status byte, and only if a disc is attached.
  cd.lid_open = cd.shell_latch = cd.lid_event_pending = 0;
  cd.lid_close_deadline = 0;
  if (cd.disc) {
    // Shell-open together with the error bit (0x11) is taken as a lid still open, and it gets the
    // full open time again: 67737600 cycles, or 120 frames of 564480. Shell-open alone (0x10)
    // restores just the latch.
    if ((cd.status & kStatShellOpen) && (cd.status & kStatError)) {
      cd.lid_open = 1;
      cd.lid_close_deadline = now + kLidOpenCycles;
      cd.shell_latch = 1;
    } else if (cd.status & kStatShellOpen) {
      cd.shell_latch = 1;
    }
  }
}

}  // namespace

// Measured with the same member list that saving and loading use; cdrom_load_state accepts exactly
// this many bytes.
uint32_t cdrom_state_size() { return uint32_t(state_record::size(CdromRecord{}, kFields)); }

// The buffer must have room for cdrom_state_size() bytes, as no length is passed in. A null buffer
// makes the call do nothing.
void cdrom_save_state(uint8_t* buffer) {
  if (!buffer) return;
  state_record::save(capture(), kFields, buffer, cdrom_state_size());
}

// Reads into a local record and applies it only once every field has been read, so a refused or
// failed load returns false with cd unchanged.
bool cdrom_load_state(const uint8_t* data, uint32_t size) {
  if (!data || size == 0 || size != cdrom_state_size()) return false;
  CdromRecord r = {};
  if (!state_record::read(r, kFields, data, size)) return false;
  apply(r);
  return true;
}

// Brings distant deadlines to at most 4096 cycles from now and never moves one later. A second
// phase due in 100000 cycles becomes due in 4096, while one due in 300 is left alone.
void cdrom_clamp_delays_after_load(int log) {
  const uint64_t now = cd_now();
  if (cd.pending_active && cd.pending_deadline > now + kBoostCap) {
    // Logged before the deadline is overwritten, because the old delay is worked out from it.
    if (log) {
      std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.pending_cmd,
                   cd_cycles_until(cd.pending_deadline), int(kBoostCap));
    }
    cd.pending_deadline = now + kBoostCap;
  }
  // Reads feeding XA audio are left out, so their pace is not changed. The countdown and the
  // deadline describe the same wait and are shortened together.
  if (cd.reading && !cd.xa_active && cd.read_timer > int32_t(kBoostCap)) {
    if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", cd.read_timer, int(kBoostCap));
    cd.read_timer = int32_t(kBoostCap);
    cd.next_sector_deadline = now + kBoostCap;
  }
  // No test for a missing deadline is needed: 0 is never greater than now plus the cap, so none
  // stays none.
  if (cd.irq_deadline > now + kBoostCap) cd.irq_deadline = now + kBoostCap;
}

// Starts 180 ticks of boost, three seconds at 60 a second, and clamps once right away without
// waiting for the first tick. A PSX_POST_LOAD_PROBE value that begins with 1 turns on the
// messages, which come from this first clamp only.
void cdrom_post_load_boost_arm() {
  cd.boost_frames = kBoostFrames;
  const char* probe = std::getenv("PSX_POST_LOAD_PROBE");
  const bool log = probe && probe[0] == '1';
  cdrom_clamp_delays_after_load(log ? 1 : 0);
  if (log) {
    std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostFrames,
                 int(kBoostCap));
  }
}

// Clamps again on each call, because delays set since the last tick may be long ones. The count
// drops after the clamp, so the last of the 180 ticks still shortens delays.
void cdrom_post_load_boost_tick() {
  if (cd.boost_frames <= 0) return;
  cdrom_clamp_delays_after_load(0);
  --cd.boost_frames;
}

// Remaining frames alone are not enough: there must also be a second phase still ahead or a read
// without XA audio for the boost to count as active.
int cdrom_post_load_boost_active() {
  if (cd.boost_frames <= 0) return 0;
  const bool pending_ahead = cd.pending_active && cd.pending_deadline != 0 && cd_now() < cd.pending_deadline;
  return (pending_ahead || (cd.reading && !cd.xa_active)) ? 1 : 0;
}

int32_t cdrom_post_load_boost_remaining() { return cd.boost_frames; }
