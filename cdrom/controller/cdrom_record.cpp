// The controller's save record, and the after-load boost that keeps restored
// deadlines close for a while.
#include <cstring>

#include "cdrom/controller/state.h"
#include "core/state/state_record.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// Saves the controller by copying cd into a flat CdromRecord and passing its fields, in one fixed
// order, to a size counter or writer; loading reads the same list, checks it with record_valid and
// only then lets apply change cd. Deadlines are absolute in cd but travel as cycles remaining, so
// they are rebuilt against the clock at load time. After a load, cdrom_post_load_boost_arm and
// then one tick per VBlank cut long waits to kBoostCap until the frame count runs out.
constexpr int32_t kBoostFrames = 180;
// The longest wait, in cycles, that a clamped deadline may keep.
constexpr uint32_t kBoostCap = 4096;

// The record as it travels; deadlines are cycles remaining at save time.
struct CdromRecord {
  uint8_t index, status, request, irq_enable, irq_flags;
  // For irq_cycles, 0 or less loads as no interrupt deadline at all.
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
  // Kept wider than a byte each, so record_valid must bound them before a sector number is
  // computed from them.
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
  // The first layout ends here.
  uint8_t deferred_pending, deferred_status;
  // Added after the first layout: when the queued command is taken, and the
  // command queued behind it. Records without them load as "taken, none".
  int32_t queued_taken_cycles;
  uint8_t second_cmd;
  uint8_t second_params[kFifoBytes];
  int32_t second_count, second_queued, second_taken_cycles;
};

// The order of this list is the saved format: size, write and read all go through it, and the &&
// chain stops at the first field that fails. Moving, removing or retyping an entry breaks existing
// records. Fields are visited one at a time, so padding in the struct is never passed on.
constexpr auto kFirstFields = [](auto& r, auto& v) {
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
// Later fields go behind the first layout, so an old record is a prefix of a new one. Another
// extension would need its own size case in cdrom_load_state, which tells layouts apart by length
// alone.
constexpr auto kFields = [](auto& r, auto& v) {
  return kFirstFields(r, v) && v(r.queued_taken_cycles) && v(r.second_cmd) && v(r.second_params) &&
         v(r.second_count) && v(r.second_queued) && v(r.second_taken_cycles);
};

// Far beyond any wait the drive sets, far from overflowing a countdown.
constexpr int32_t kTimerBound = 0x40000000;

// What a record may hold: queue flags 0 or 1, a second command only behind
// a first, counts within the FIFO, no negative delays, an instant-mode rate
// the drive can set (it divides the frame), a read position whose sector
// number the drive can compute and sector timers the steps can count down.
bool record_valid(const CdromRecord& r) {
  // Anything but 0 or 1 is refused, since apply copies the queue flags without normalising them.
  const auto flag = [](int32_t v) { return v == 0 || v == 1; };
  const auto msf_part = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  const auto timer = [](int32_t v) { return v >= -kTimerBound && v <= kTimerBound; };
  // The counts checked here are those apply takes as they are; the other FIFO counts are not
  // tested because apply clamps them.
  return flag(r.queued) && flag(r.second_queued) && (r.queued || !r.second_queued) && r.second_count >= 0 &&
         uint32_t(r.second_count) <= kFifoBytes && r.queued_taken_cycles >= 0 && r.second_taken_cycles >= 0 &&
         r.instant_per_frame >= 1 && r.instant_per_frame <= kMaxReadRate && msf_part(r.read_msf[0]) &&
         msf_part(r.read_msf[1]) && msf_part(r.read_msf[2]) && timer(r.read_timer) && timer(r.cdda_timer);
}

// With a limit of 16, -1 becomes 0 and 20 becomes 16. The sign is tested first, as a negative
// count cast to unsigned would look huge.
uint32_t clamp_count(int32_t v, uint32_t limit) { return v < 0 ? 0 : (uint32_t(v) > limit ? limit : uint32_t(v)); }

// The fields that go between the controller and its record as they are
// (only widened or narrowed to the other side's width); `move` takes the
// controller's field and the record's.
template <typename State, typename Record, typename Move>
void plain_fields(State& s, Record& r, Move move) {
  // One list serves both directions, so a field added here is saved and restored alike. Deadlines,
  // arrays and values that need clamping are left to capture and apply, which must be kept in step
  // by hand.
  move(s.status, r.status);
  move(s.request, r.request);
  move(s.irq_enable, r.irq_enable);
  move(s.irq_flags, r.irq_flags);
  move(s.irq_delivered, r.irq_delivered);
  move(s.raise_seq, r.raise_seq);
  move(s.delivered_seq, r.delivered_seq);
  move(s.last_lba, r.last_lba);
  move(s.subq_valid, r.subq_valid);
  move(s.last_mode, r.last_mode);
  move(s.last_raw, r.last_raw);
  move(s.last_header_mode, r.last_header_mode);
  move(s.setloc_m, r.setloc[0]);
  move(s.setloc_s, r.setloc[1]);
  move(s.setloc_f, r.setloc[2]);
  move(s.setloc_lba, r.setloc_lba);
  move(s.long_seek, r.long_seek);
  move(s.reading, r.reading);
  move(s.read_m, r.read_msf[0]);
  move(s.read_s, r.read_msf[1]);
  move(s.read_f, r.read_msf[2]);
  move(s.mode, r.mode);
  move(s.read_cmd, r.read_cmd);
  move(s.read_timer, r.read_timer);
  move(s.filter_file, r.filter_file);
  move(s.filter_channel, r.filter_channel);
  move(s.muted, r.muted);
  move(s.cdda_playing, r.cdda_playing);
  move(s.cdda_track, r.cdda_track);
  move(s.cdda_lba, r.cdda_lba);
  move(s.cdda_timer, r.cdda_timer);
  move(s.cdda_end_pending, r.cdda_end_pending);
  move(s.data_end_pending, r.data_end_pending);
  move(s.cdda_sectors, r.cdda_sectors);
  // With xa_active and xa_hist also restored, the next sector of the same stream matches in
  // cdrom_xa_decode_sector and decodes on without a history reset.
  move(s.xa_file, r.xa_last[0]);
  move(s.xa_channel, r.xa_last[1]);
  move(s.xa_coding, r.xa_last[2]);
  move(s.xa_active, r.xa_active);
  move(s.divisor, r.divisor);
  move(s.pending_divisor, r.pending_divisor);
  move(s.instant_per_frame, r.instant_per_frame);
  move(s.pending_cmd, r.pending_cmd);
  move(s.pending_active, r.pending_active);
  move(s.pending_second, r.pending_second);
  move(s.queued_cmd, r.queued_cmd);
  move(s.queued, r.queued);
  move(s.deferred_pending, r.deferred_pending);
  move(s.deferred_status, r.deferred_status);
}

template <typename To, typename From>
void convert(To& to, const From& from) {
  // Narrowing is unchecked: a value too wide for the target is cut, not refused.
  to = static_cast<To>(from);
}

// Reads cd without changing it, so measuring and saving can each take a fresh copy. The record
// starts zeroed, and idle commands leave their delays at 0.
CdromRecord capture() {
  CdromRecord r = {};
  // Only the current buffer is saved in full; the modulo keeps the index inside the array.
  const CdromSectorBuffer& b = cd.buffers[cd.current % kSectorBuffers];
  r.index = cd.index;
  // The lambda swaps the roles: the record is the target here, the controller in apply.
  plain_fields(cd, r, [](const auto& state, auto& record) { convert(record, state); });
  r.irq_cycles = cd_cycles_until(cd.irq_deadline);
  std::memcpy(r.params, cd.params, kFifoBytes);
  r.param_count = int32_t(cd.param_count);
  std::memcpy(r.response, cd.response, kFifoBytes);
  r.response_pos = int32_t(cd.response_pos);
  r.response_len = int32_t(cd.response_len);
  std::memcpy(r.buffer, b.data, kSectorBytes);
  r.buffer_pos = int32_t(b.pos);
  r.buffer_unread = cd_buffer_unread(b) ? 1 : 0;
  r.buffer_size = int32_t(b.size);
  std::memcpy(r.last_sector, cd.last_sector, kSectorBytes);
  r.last_size = int32_t(cd.last_size);
  std::memcpy(r.subq, cd.subq, 12);
  r.last_frame = 0;
  std::memcpy(r.last_sub, cd.last_sub, 4);
  std::memcpy(r.xa_hist, cd.xa_hist, sizeof r.xa_hist);
  // An inactive command's deadline means nothing, so 0 is stored for it.
  r.pending_cycles = cd.pending_active ? cd_cycles_until(cd.pending_deadline) : 0;
  std::memcpy(r.queued_params, cd.queued_params, kFifoBytes);
  r.queued_count = int32_t(cd.queued_count);
  r.queued_taken_cycles = cd.queued ? cd_cycles_until(cd.queued_taken_deadline) : 0;
  r.second_cmd = cd.second_queued_cmd;
  std::memcpy(r.second_params, cd.second_queued_params, kFifoBytes);
  r.second_count = int32_t(cd.second_queued_count);
  r.second_queued = int32_t(cd.second_queued);
  r.second_taken_cycles = cd.second_queued ? cd_cycles_until(cd.second_taken_deadline) : 0;
  return r;
}

// Buffer 1 gets the sector of a deferred data-ready interrupt back from the
// last-sector copy, so the interrupt still hands the guest that sector once.
void restore_deferred(const CdromRecord& r, uint64_t now) {
  // These three are not in the record; they start as "no deferral" and are filled in below if one
  // was waiting.
  cd.deferred_timing_seq = -1;
  cd.deferred_buffer = 0;
  cd.deferred_deadline = 0;
  const uint32_t size = clamp_count(r.last_size, kSectorBytes);
  // Without a sector to hand over, the flag plain_fields has just restored is dropped again.
  if (!r.deferred_pending || size == 0) {
    cd.deferred_pending = 0;
    return;
  }
  // Buffer 0 already holds the sector the guest was reading, so the deferred one needs another.
  // This must follow the clearing of all buffers in apply.
  CdromSectorBuffer& b = cd.buffers[1];
  std::memcpy(b.data, r.last_sector, kSectorBytes);
  b.size = size;
  b.pos = 0;
  // The newest sector is in buffer 1 while cd.current stays 0.
  cd.last_filled = 1;
  cd.deferred_buffer = 1;
  // With the interrupt already acknowledged the deferral runs again; else the
  // acknowledge starts it.
  if (r.irq_flags == 0) cd.deferred_deadline = now + kDeferralDelay;
}

// Expects a record that passed record_valid. The order of steps matters: response length before
// position, buffers before the deferred sector, and the read deadline before the lid state.
void apply(const CdromRecord& r) {
  const uint64_t now = cd_now();
  // The register index is two bits wide.
  cd.index = r.index & 3;
  plain_fields(cd, r, [](auto& state, const auto& record) { convert(state, record); });
  // 0 stands for no deadline, so a spent or negative count must not become "now".
  cd.irq_deadline = r.irq_cycles > 0 ? now + uint32_t(r.irq_cycles) : 0;
  std::memcpy(cd.params, r.params, kFifoBytes);
  cd.param_count = clamp_count(r.param_count, kFifoBytes);
  std::memcpy(cd.response, r.response, kFifoBytes);
  cd.response_len = clamp_count(r.response_len, kFifoBytes);
  // Limited by the length just restored: length 3 with position 5 gives 3, an empty response.
  cd.response_pos = clamp_count(r.response_pos, cd.response_len);

  // The record carries a single data buffer, so the others must not keep sectors from before the
  // load.
  for (CdromSectorBuffer& b : cd.buffers) b.size = b.pos = 0;
  CdromSectorBuffer& b = cd.buffers[0];
  std::memcpy(b.data, r.buffer, kSectorBytes);
  // A size out of range empties the buffer instead of being cut to the limit.
  b.size = r.buffer_size < 0 || uint32_t(r.buffer_size) > kSectorBytes ? 0 : uint32_t(r.buffer_size);
  // A position past the end goes back to the start of the sector.
  b.pos = r.buffer_pos < 0 || uint32_t(r.buffer_pos) > b.size ? 0 : uint32_t(r.buffer_pos);
  cd.current = cd.last_filled = 0;

  std::memcpy(cd.last_sector, r.last_sector, kSectorBytes);
  cd.last_size = clamp_count(r.last_size, kSectorBytes);
  std::memcpy(cd.subq, r.subq, 12);
  cd.last_frame = uint32_t(r.last_frame);
  std::memcpy(cd.last_sub, r.last_sub, 4);
  cd.setloc_unconsumed = 0;
  std::memcpy(cd.xa_hist, r.xa_hist, sizeof cd.xa_hist);
  // Unlike the interrupt, an active command with no cycles left is due at once, so it gets "now"
  // and not 0.
  cd.pending_deadline = r.pending_active ? now + uint32_t(r.pending_cycles > 0 ? r.pending_cycles : 0) : 0;
  std::memcpy(cd.queued_params, r.queued_params, kFifoBytes);
  cd.queued_count = clamp_count(r.queued_count, kFifoBytes);
  // 0 means the queued command has been taken already, which is also what a first-layout record
  // yields.
  cd.queued_taken_deadline = r.queued && r.queued_taken_cycles > 0 ? now + uint32_t(r.queued_taken_cycles) : 0;
  cd.second_queued_cmd = r.second_cmd;
  std::memcpy(cd.second_queued_params, r.second_params, kFifoBytes);
  // Used unclamped: record_valid has refused counts outside the FIFO.
  cd.second_queued_count = uint32_t(r.second_count);
  cd.second_queued = uint32_t(r.second_queued);
  cd.second_taken_deadline = r.second_queued && r.second_taken_cycles > 0 ? now + uint32_t(r.second_taken_cycles) : 0;
  restore_deferred(r, now);

  // Has to run before the block below, because it clears lid_open, shell_latch and the lid
  // deadline that the block sets.
  cdrom_rebase_read_deadline();
  if (cd.disc) {
    // Shell-open together with the error bit resumes as a lid still open, with the full
    // kLidOpenCycles to run again; the time already spent is not saved. Shell-open alone restores
    // just the latch.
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

// Always adds the record's size to cursor.count, but writes only when the cursor has a buffer, so
// one routine both measures and saves.
void cdrom_state_serialize(CdromStateCursor& cursor) {
  const CdromRecord r = capture();
  cursor.count += state_record::size(r, kFields);
  if (!cursor.at) return;
  state_record::Writer w(cursor.at, size_t(cursor.end - cursor.at));
  kFields(r, w);
  // Moved past the record, so whatever the cursor takes next follows it directly.
  cursor.at = w.position();
}

uint32_t cdrom_state_size() {
  CdromStateCursor cursor;
  cdrom_state_serialize(cursor);
  return uint32_t(cursor.count);
}

// The buffer must hold at least cdrom_state_size() bytes; a null one is ignored.
void cdrom_save_state(uint8_t* buffer) {
  if (!buffer) return;
  CdromStateCursor cursor{buffer, buffer + cdrom_state_size(), 0};
  cdrom_state_serialize(cursor);
}

// The length picks the layout: the full one, the first one, or a refusal for any other size.
bool cdrom_load_state(const uint8_t* data, uint32_t size) {
  if (!data || size == 0) return false;
  // Zeroed first, so fields a first-layout record lacks stay 0: taken, and no second command.
  CdromRecord r = {};
  const bool read = size == cdrom_state_size() ? state_record::read(r, kFields, data, size, record_valid)
                    : size == uint32_t(state_record::size(r, kFirstFields))
                        ? state_record::read(r, kFirstFields, data, size, record_valid)
                        : false;
  // Reading went into a local record, so a refusal leaves the controller as it was.
  if (!read) return false;
  apply(r);
  return true;
}

// Derives the next sector's deadline from read_timer and resets the lid state. Returns 0 when not
// reading and the new deadline when the timer is ahead; with a timer of 0 or less the deadline is
// left alone and the reading flag comes back instead.
int64_t cdrom_rebase_read_deadline() {
  cd.lid_open = cd.shell_latch = cd.lid_event_pending = 0;
  cd.lid_close_deadline = 0;
  if (!cd.reading) {
    cd.next_sector_deadline = 0;
    return 0;
  }
  if (cd.read_timer <= 0) return cd.reading;
  cd.next_sector_deadline = cd_now() + uint32_t(cd.read_timer);
  return int64_t(cd.next_sector_deadline);
}

// Shortens waits but never lengthens them: a read_timer of 50000 becomes 4096, one of 3000 stays.
// The log flag affects only the messages.
void cdrom_clamp_delays_after_load(int log) {
  const uint64_t now = cd_now();
  if (cd.pending_active && cd.pending_deadline > now + kBoostCap) {
    if (log) {
      platform_print_stderr("cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.pending_cmd,
                            cd_cycles_until(cd.pending_deadline), int(kBoostCap));
    }
    cd.pending_deadline = now + kBoostCap;
  }
  // Reads that feed active XA audio keep their own pace.
  if (cd.reading && !cd.xa_active && cd.read_timer > int32_t(kBoostCap)) {
    if (log) platform_print_stderr("cdrom: savestate clamped read_delay %d -> %d\n", cd.read_timer, int(kBoostCap));
    // Timer and deadline describe the same wait, so they are cut together.
    cd.read_timer = int32_t(kBoostCap);
    cd.next_sector_deadline = now + kBoostCap;
  }
  if (cd.irq_deadline > now + kBoostCap) cd.irq_deadline = now + kBoostCap;
}

// Call after the state has been applied, as it clamps the restored deadlines at once. Calling it
// again starts the full 180 frames anew.
void cdrom_post_load_boost_arm() {
  cd.boost_frames = kBoostFrames;
  const bool log = platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_POST_LOAD_PROBE"));
  cdrom_clamp_delays_after_load(log ? 1 : 0);
  if (log) {
    platform_print_stderr("cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostFrames, int(kBoostCap));
  }
}

// Clamps again on each call, so delays set since the last one are cut too. One call uses up one
// frame; at 0 it does nothing.
void cdrom_post_load_boost_tick() {
  if (cd.boost_frames <= 0) return;
  cdrom_clamp_delays_after_load(0);
  --cd.boost_frames;
}

// Frames left are not enough: it also takes a command still ahead of its deadline, or a read
// without XA audio.
int cdrom_post_load_boost_active() {
  if (cd.boost_frames <= 0) return 0;
  const bool pending_ahead = cd.pending_active && cd.pending_deadline != 0 && cd_now() < cd.pending_deadline;
  return (pending_ahead || (cd.reading && !cd.xa_active)) ? 1 : 0;
}

int32_t cdrom_post_load_boost_remaining() { return cd.boost_frames; }
