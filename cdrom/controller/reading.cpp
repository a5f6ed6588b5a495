// Starting a read, fetching one sector through the disc facade into the ring
// of sector buffers, and the data path of DMA channel 3.
#include <cstring>

#include "cdrom/controller/state.h"
#include "cdrom/disc/disc_image.h"
#include "core/hooks/diagnostics.h"
#include "core/timing/vblank.h"
#include "devices/spu/spu.h"
#include "platform/print.h"

namespace {

constexpr uint16_t kEventCommand = 9;
constexpr uint8_t kAuxReadStart = 18;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;

enum Submode : uint8_t { kSubAudio = 0x04, kSubRealtime = 0x40, kSubEof = 0x80 };

int32_t bisect_switch = -1;
int32_t dma_trace_switch = -1;

CdromSectorBuffer& current_buffer() { return cd.buffers[cd.current % kSectorBuffers]; }

void trace_read_start(uint32_t delay) {
  if (!cdrom_env_switch("PSX_RB_CD_BISECT", &bisect_switch)) return;
  platform_print_stderr(
      "varnlode: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
      "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
      static_cast<unsigned long long>(cd_now()), psx_vblank_accum_get(), int(delay), cd.mode, cd.divisor, cd.read_cmd,
      cd_msf_to_lba(cd.read_m, cd.read_s, cd.read_f), int(cd.read_m), int(cd.read_s), int(cd.read_f), cd.irq_flags,
      cd_cycles_until(cd.irq_deadline));
}

bool matches_filter(const uint8_t* sub) { return sub[0] == cd.filter_file && sub[1] == cd.filter_channel; }

// A sector the XA decoder takes: real-time audio for the decoder, not muted,
// and of the filtered file and channel when the filter is on.
bool is_xa_audio(uint8_t header_mode, const uint8_t* sub) {
  return header_mode == 2 && (cd.mode & kModeXa) && !cd.muted && (sub[2] & kSubAudio) && (sub[2] & kSubRealtime) &&
         (!(cd.mode & kModeFilter) || matches_filter(sub));
}

// 4 bits per sample and a rate of 37800 or 18900 Hz.
bool is_decodable(uint8_t coding) { return ((coding >> 4) & 3) == 0 && ((coding >> 2) & 3) <= 1; }

// Fills the buffer after last_filled and leaves cd.current alone, so the choice of buffer that DMA
// reads does not change here. An unread buffer is overwritten all the same and counted.
uint32_t store(uint32_t m, uint32_t s, uint32_t f, const uint8_t* raw, const uint8_t* user) {
  const uint32_t index = (cd.last_filled + 1) % kSectorBuffers;
  CdromSectorBuffer& b = cd.buffers[index];
  if (cd_buffer_unread(b)) ++cd.overwritten;
  // The shorter layouts leave the tail unfilled. Zeroing removes the previous sector there, which
  // the full-size copy into last_sector also relies on.
  std::memset(b.data, 0, kSectorBytes);
  if (!(cd.mode & kModeWholeSector)) {
    std::memcpy(b.data, user, kUserBytes);
    b.size = kUserBytes;
  } else if (raw) {
    // Skips the 12 sync bytes, so the buffer begins with the sector header.
    std::memcpy(b.data, raw + 12, kSectorBytes);
    b.size = kSectorBytes;
  } else {
    // Imitates the layout of raw + 12: BCD time and mode 2 make 4 bytes, the 8 subheader bytes
    // stay zero, and user data follows at 12, giving 2060 bytes in all.
    b.data[0] = cd_bcd(m);
    b.data[1] = cd_bcd(s);
    b.data[2] = cd_bcd(f);
    b.data[3] = 0x02;
    std::memcpy(b.data + 12, user, kUserBytes);
    b.size = 12 + kUserBytes;
  }
  b.pos = 0;
  cd.last_filled = index;
  std::memcpy(cd.last_sector, b.data, kSectorBytes);
  cdrom_note_burst();
  if (cdrom_route_active()) ++cd.route_sectors;
  return b.size;
}

}  // namespace

// A deferred sector is given up together with the read, and its timing sequence becomes -1, which
// cdrom_timing_find rejects.
void cdrom_stop_reading() {
  cd.reading = 0;
  cd.read_cmd = 0;
  cd.read_timer = 0;
  cd.next_sector_deadline = 0;
  cd.deferred_pending = 0;
  cd.deferred_status = 0;
  cd.deferred_deadline = 0;
  cd.deferred_timing_seq = -1;
}

void cdrom_stop_play() {
  cd.cdda_playing = 0;
  cd.cdda_track = 0;
  cd.cdda_timer = 0;
  cd.cdda_end_pending = 0;
}

void cdrom_stop_xa() {
  for (int32_t& h : cd.xa_hist) h = 0;
  cd.xa_file = cd.xa_channel = cd.xa_coding = 0xFF;
  cd.xa_active = 0;
}

void cdrom_clear_buffers() {
  for (CdromSectorBuffer& b : cd.buffers) b.size = b.pos = 0;
  // With bit 7 clear, cdrom_dma_read_word returns 0 and cdrom_dma_data_ready false until the bit
  // is set again.
  cd.request &= 0x7F;
  cd.current = cd.last_filled = 0;
}

// The old read must be stopped before the new one is set up, because cdrom_stop_reading would
// clear the command, timer and deadline assigned below.
void cdrom_start_read(uint8_t cmd) {
  cdrom_stop_play();
  cd.status &= uint8_t(~kStatPlay);
  cdrom_clear_buffers();
  cdrom_stop_reading();
  if (cd.mode & kModeXa) {
    cdrom_stop_xa();
    spu_cd_audio_reset();
  }
  cd.setloc_unconsumed = 0;
  cd.read_m = cd.setloc_m;
  cd.read_s = cd.setloc_s;
  cd.read_f = cd.setloc_f;
  cd.read_cmd = cmd;
  const uint32_t first = (cd.mode & kModeDoubleSpeed) ? kSectorCycles : 2 * kSectorCycles;
  const uint32_t delay = cdrom_real_speed_read() ? first : cdrom_scaled_delay(first, true);
  ++cd.read_start_count;
  cd.read_start_cycles += delay;
  ++cd.stream_starts;
  // The delay is kept twice, as a cycle count and as an absolute deadline, and both must describe
  // the same moment.
  cd.read_timer = int32_t(delay);
  cd.next_sector_deadline = cd_now() + delay;
  cd.reading = 1;
  cd.status |= kStatRead;
  diagnostics_hooks.diag_event_ring_push(kEventCommand, kAuxReadStart, delay);
  trace_read_start(delay);
}

// Returns 1 when the sector went into a buffer and 0 when it was decoded or dropped. A sector that
// cannot be read is stored as zeros and also returns 1.
int cdrom_fetch_sector(uint32_t m, uint32_t s, uint32_t f) {
  const int32_t lba = cd_msf_to_lba(m, s, f);
  uint8_t raw[kRawBytes];
  uint8_t user_copy[kUserBytes] = {};
  const uint8_t* user = user_copy;
  const bool have_raw = cd.disc && disc_read_raw_sector(cd.disc, uint32_t(lba), raw, kRawBytes);
  if (have_raw) {
    user = raw + 24;
  } else if (!cd.disc || !disc_read_sector(cd.disc, uint32_t(lba), user_copy, kUserBytes)) {
    std::memset(user_copy, 0, kUserBytes);
  }
  cdrom_read_subq_of(lba);

  // Without a raw sector the mode and subheader stay 0, so the audio, filter and end-of-file tests
  // below all fail and the sector is stored.
  const uint8_t header_mode = have_raw ? raw[15] : 0;
  uint8_t sub[4] = {};
  if (header_mode == 2) std::memcpy(sub, raw + 16, 4);

  bool stored = true;
  bool decoded = false;
  bool dropped_realtime = false;
  if (is_xa_audio(header_mode, sub)) {
    if (is_decodable(sub[3])) {
      cdrom_xa_decode_sector(raw, lba);
      decoded = true;
      stored = false;
    } else {
      cdrom_history_log('X', 0, (uint32_t(sub[0]) << 16) | (uint32_t(sub[1]) << 8) | sub[3], 0);
    }
  }
  // Audio of the matching file and channel gets here too, when its coding is not decodable, XA is
  // off or sound is muted. It is kept out of the data buffers as well, but the 'a' record is for
  // mismatches.
  if (!decoded && (cd.mode & kModeFilter) && header_mode == 2 && (sub[2] & kSubAudio) && (sub[2] & kSubRealtime)) {
    if ((cd.mode & kModeXa) && !cd.muted && !matches_filter(sub)) {
      cdrom_history_log('a', 0, (uint32_t(sub[0]) << 16) | (uint32_t(sub[1]) << 8) | sub[3], 0);
    }
    stored = false;
    dropped_realtime = true;
  }

  if ((sub[2] & kSubEof) && (sub[2] & kSubAudio) && (!(cd.mode & kModeFilter) || matches_filter(sub))) {
    cd.data_end_pending = 1;
    // Stopping here affects later sectors; this one is still stored if due, and recorded below.
    if (cd.mode & kModeAutoPause) cdrom_stop_reading();
  }

  uint32_t size = kUserBytes;
  if (stored) {
    size = store(m, s, f, have_raw ? raw : nullptr, user);
  } else {
    std::memset(cd.last_sector, 0, kSectorBytes);
    std::memcpy(cd.last_sector, user, kUserBytes);
  }
  cd.last_lba = lba;
  cd.last_size = size;
  cd.last_frame = cd_frame_number();
  cd.last_mode = cd.mode;
  cd.last_raw = have_raw ? 1 : 0;
  cd.last_header_mode = header_mode;
  std::memcpy(cd.last_sub, sub, 4);
  cdrom_sector_record(lba, size, stored, decoded, decoded || dropped_realtime,
                      stored ? cd.buffers[cd.last_filled].data : user);
  cdrom_history_log('S', 0, uint32_t(lba), 0);
  if (!stored) {
    cdrom_history_log('s', 0, (uint32_t(sub[0]) << 24) | (uint32_t(sub[1]) << 16) | (uint32_t(sub[2]) << 8) | sub[3],
                      0);
  }
  return stored ? 1 : 0;
}

// Ruling out pos above size keeps the subtraction from wrapping. With fewer than 4 bytes left the
// result is 0 and pos stays put, so a drained buffer keeps giving 0.
uint32_t cdrom_dma_read_word() {
  CdromSectorBuffer& b = current_buffer();
  if (!(cd.request & 0x80) || b.size == 0 || b.pos > b.size || b.size - b.pos < 4) return 0;
  uint32_t word;
  std::memcpy(&word, b.data + b.pos, 4);
  b.pos += 4;
  if (cdrom_env_switch("PSX_CD_DMA_TRACE", &dma_trace_switch)) cdrom_history_log('D', 0, word, 4);
  return word;
}

// Applies the same test as cdrom_dma_read_word, so true means that the next read takes buffer
// data. The query has a side effect: cdrom_note_underrun runs on each call, ready or not.
bool cdrom_dma_data_ready() {
  const CdromSectorBuffer& b = current_buffer();
  const bool ready = (cd.request & 0x80) && b.size > 0 && b.pos <= b.size && b.size - b.pos >= 4;
  cdrom_note_underrun();
  return ready;
}

// An empty buffer answers with the size implied by the mode. Bytes are rounded up to words: 2048
// give 512 and 2060 give 515.
uint32_t cdrom_dma_sector_words() {
  uint32_t size = current_buffer().size;
  if (size == 0) size = (cd.mode & kModeWholeSector) ? kSectorBytes : kUserBytes;
  return (size + 3) / 4;
}

int32_t cdrom_setloc_lba() { return cd.setloc_lba; }
int32_t cdrom_last_read_lba() { return cd.last_lba; }
