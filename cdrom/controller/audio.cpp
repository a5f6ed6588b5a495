// The two kinds of CD audio into the SPU's CD input: XA-ADPCM sectors found
// while reading, and CD-DA tracks played by the Play command.
#include <cstring>

#include "cdrom/controller/state.h"
#include "cdrom/controller/xa_adpcm.h"
#include "cdrom/disc/disc_image.h"
#include "core/hooks/diagnostics.h"
#include "devices/spu/spu.h"

namespace {

// Turns disc audio into stereo frames, applies the CD volume and pushes them to the SPU, with all
// lasting state in the shared cd. XA sectors arrive one by one through cdrom_xa_decode_sector,
// which carries the ADPCM history from sector to sector. CD-DA is paced by cdrom_cdda_step: it
// counts cycles down and calls play_sector for each sector due, which also sends position reports
// and decides whether play goes on, moves to the next track or ends.
constexpr uint16_t kAudioSilenceRun = 9;
constexpr uint32_t kSilenceRunFrames = 64;
// One sector: 588 frames of 4 bytes are 2352 bytes, 1/75 second at 44100 Hz.
constexpr uint32_t kCddaFrames = 588;
constexpr uint32_t kMaxCddaSectorsPerStep = 16;

// Reports every run of 64 or more silent frames.
void report_silence(const int16_t* frames, uint32_t n, int32_t lba, uint32_t tag) {
  uint32_t i = 0;
  while (i < n) {
    if (frames[2 * i] != 0 || frames[2 * i + 1] != 0) {
      ++i;
      continue;
    }
    const uint32_t first = i;
    while (i < n && frames[2 * i] == 0 && frames[2 * i + 1] == 0) ++i;
    const uint32_t run = i - first;
    if (run >= kSilenceRunFrames) {
      // The run length saturates in the low 14 bits, the first frame sits in the 14 above, and the
      // tag is added on top: a run of 100 from frame 3 gives 0xC064.
      diagnostics_hooks.diag_audio_event(kAudioSilenceRun, lba,
                                         ((run < 0x3FFF ? run : 0x3FFF) | ((first << 14) & 0x0FFFC000)) + tag);
    }
  }
}

// Sends an eight-byte report on every tenth frame of a second, skipped while an interrupt is still
// flagged. Frames 0, 20, 40 and 60 carry the disc time, frames 10, 30, 50 and 70 the time within
// the track, marked by 0x80 in the seconds.
void report_position(const int16_t* frames) {
  const int32_t lba = int32_t(cd.cdda_lba);
  // Disc time runs 150 sectors ahead of the LBA, so LBA 0 reads 00:02:00; the clamp keeps the sum
  // from going negative.
  const uint32_t l = uint32_t((lba < -150 ? -150 : lba) + 150);
  const uint32_t frame = l % 75;
  if (!(cd.mode & kModeReport) || frame % 10 != 0 || cd.irq_flags != 0) return;
  const int32_t start = int32_t(disc_track_start(cd.disc, int(cd.cdda_track)));
  uint32_t peak = 0;
  for (uint32_t i = 0; i < kCddaFrames; ++i) {
    // Left channel only. A sample of -32768 gives 32768, hence the limit below.
    const int32_t v = frames[2 * i];
    const uint32_t a = uint32_t(v < 0 ? -v : v);
    if (a > peak) peak = a;
  }
  if (peak > 0x7FFF) peak = 0x7FFF;
  cd.response_len = cd.response_pos = 0;
  cdrom_push_response(cd.status);
  cdrom_push_response(cd_bcd(cd.cdda_track));
  cdrom_push_response(lba >= start ? 1 : 0);
  if ((frame / 10) & 1) {
    // Before the track's start this is the distance still to go, so the time counts down through
    // the pregap.
    const uint32_t r = uint32_t(lba >= start ? lba - start : start - lba);
    cdrom_push_response(cd_bcd(r / 4500));
    cdrom_push_response(uint8_t(cd_bcd((r % 4500) / 75) | 0x80));
    cdrom_push_response(cd_bcd(r % 75));
  } else {
    cdrom_push_response(cd_bcd(l / 4500));
    cdrom_push_response(cd_bcd((l % 4500) / 75));
    cdrom_push_response(cd_bcd(frame));
  }
  cdrom_push_response(uint8_t(peak));
  cdrom_push_response(uint8_t(peak >> 8));
  cdrom_raise_and_deliver(1);
}

// Whether play goes on after the sector just played.
bool play_continues() {
  const int count = disc_track_count(cd.disc);
  const int track = int(cd.cdda_track);
  if (cd.disc && track > 0 && track < count) {
    // A track ends where the next one's pregap begins; a start of 0 stops play as well.
    const uint32_t next = disc_track_pregap_start(cd.disc, track + 1);
    return next != 0 && cd.cdda_lba < next;
  }
  const uint32_t leadout = cd.disc ? disc_leadout_lba(cd.disc) : 0;
  return leadout != 0 && cd.cdda_lba < leadout;
}

void end_of_track() {
  const int count = disc_track_count(cd.disc);
  const int track = int(cd.cdda_track);
  if ((cd.mode & kModeAutoPause) || track >= count || !disc_track_is_audio(cd.disc, track + 1)) {
    cdrom_stop_play();
    cd.status &= 0x7F;
    cd.cdda_end_pending = 1;
    cdrom_raise_data_end();
  } else {
    // Only the number changes: cdda_lba already stands at the next track's pregap and runs on from
    // there.
    cd.cdda_track = uint32_t(track + 1);
  }
}

void play_sector() {
  uint8_t raw[kCddaFrames * 4];
  // Zeroed, so a sector that cannot be read plays as silence and timing goes on.
  int16_t frames[kCddaFrames * 2] = {};
  if (disc_read_audio_sector(cd.disc, cd.cdda_lba, raw, sizeof raw)) std::memcpy(frames, raw, sizeof frames);
  // Ahead of mute and volume, so the reported peak is that of the disc.
  report_position(frames);
  if (cd.muted) std::memset(frames, 0, sizeof frames);
  cd_apply_volume(frames, kCddaFrames, cd.volume);
  spu_cd_audio_push(frames, int32_t(kCddaFrames));
  ++cd.cdda_sectors;
  cdrom_history_log('d', 0, cd.cdda_lba, uint8_t(cd.cdda_track));
  // Added, not set, so lateness carries over: a timer at -100 makes the next sector due 100 cycles
  // sooner.
  cd.cdda_timer += int32_t(kSectorCycles);
  ++cd.cdda_lba;
  if (!play_continues()) end_of_track();
}

}  // namespace

void cdrom_xa_decode_sector(const uint8_t* raw, int32_t lba) {
  const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
  // ADPCM predicts from earlier samples, so history from another file, channel or coding would
  // distort the new stream's start.
  if (!cd.xa_active || file != cd.xa_file || channel != cd.xa_channel || coding != cd.xa_coding) {
    for (int32_t& h : cd.xa_hist) h = 0;
    cd.xa_file = file;
    cd.xa_channel = channel;
    cd.xa_coding = coding;
    cd.xa_active = 1;
  }
  int16_t decoded[kXaMaxDecodedFrames * 2];
  const uint32_t n = xa_decode_groups(raw, coding & 1, cd.xa_hist, decoded);
  report_silence(decoded, n, lba, 0);
  int16_t out[kXaMaxOutputFrames * 2];
  const uint32_t frames = xa_resample(decoded, n, ((coding >> 2) & 3) ? 18900 : 37800, out);
  report_silence(out, frames, lba, 0x10000000);
  cd_apply_volume(out, frames, cd.volume);
  spu_cd_audio_push(out, int32_t(frames));
  cdrom_history_log('A', 0,
                    (uint32_t(file) << 24) | (uint32_t(channel) << 16) | (uint32_t(coding) << 8) | ((frames / 32) & 0xFF),
                    0);
}

void cdrom_cdda_step(uint32_t n) {
  if (!cd.cdda_playing) return;
  cd.cdda_timer -= int32_t(n);
  if (cd.cdda_timer > 0) return;
  for (uint32_t i = 0; i < kMaxCddaSectorsPerStep && cd.cdda_playing && cd.cdda_timer <= 0; ++i) play_sector();
  // Still behind after 16 sectors: the backlog is dropped and the next sector waits a full period.
  if (cd.cdda_playing && cd.cdda_timer <= 0) cd.cdda_timer = int32_t(kSectorCycles);
}
