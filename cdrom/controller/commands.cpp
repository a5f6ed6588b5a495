// The command interpreter: one command byte with its parameters gives the
// first response and, for some commands, a second response after a delay.
#include <cstdlib>
#include <initializer_list>

#include "cdrom/controller/state.h"
#include "cdrom/disc/disc_image.h"
#include "core/hooks/diagnostics.h"
#include "devices/spu/spu.h"

namespace {

constexpr uint16_t kEventCommand = 9;
constexpr uint8_t kAuxCommand = 17;

// Numbers not listed fall to the default case of execute(), which answers with an error and
// interrupt 5.
enum Command : uint8_t {
  kGetStat = 1, kSetloc = 2, kPlay = 3, kReadN = 6, kMotorOn = 7, kStop = 8, kPause = 9, kInit = 10,
  kMute = 11, kDemute = 12, kSetfilter = 13, kSetmode = 14, kGetparam = 15, kGetlocL = 16, kGetlocP = 17,
  kGetTN = 19, kGetTD = 20, kSeekL = 21, kSeekP = 22, kTest = 25, kGetID = 26, kReadS = 27, kReadTOC = 30,
};

// These delays are added to cd_now() by schedule_second. Some first pass through
// cdrom_scaled_delay.
constexpr uint32_t kMotorDelay = 30000;
constexpr uint32_t kInitDelay = 131072;
constexpr uint32_t kLongSeekDelay = 1806336;
constexpr uint32_t kShortSeekDelay = 2048;
constexpr uint32_t kGetIdDelay = 33868;
constexpr uint32_t kReadTocDelay = 30000000;
constexpr int32_t kLongSeekSectors = 17;

// Appends to the response, so both callers' entry points, cdrom_issue_command and
// cdrom_complete_pending_command, empty it beforehand.
void respond(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) cdrom_push_response(b);
}

// There is room for one second response; a new one replaces it. The delay runs from the command,
// not from its acknowledge. GetID issued at t is due at t + 33868, but if interrupt 3 still waits
// then, it is completed by the acknowledge.
void schedule_second(uint8_t cmd, uint32_t delay) {
  cd.pending_cmd = cmd;
  cd.pending_active = 1;
  cd.pending_second = 1;
  cd.pending_deadline = cd_now() + delay;
}

uint8_t no_disc_or_motor() { return cd_disc_present() ? kStatMotor : kStatShellOpen; }

// Absolute time of an LBA: minute, second, frame as plain numbers.
void lba_to_msf(int32_t lba, uint32_t* m, uint32_t* s, uint32_t* f) {
  // Adds the two-second lead of 150 frames, so LBA 0 gives 0:02:00 and LBA 16 gives 0:02:16. The
  // clamp at -150 keeps the unsigned value from wrapping.
  uint32_t l = uint32_t((lba < -150 ? -150 : lba) + 150);
  *m = l / 4500;
  *s = (l % 4500) / 75;
  *f = l % 75;
}

void stop_all_audio_and_reading() {
  cdrom_stop_reading();
  cdrom_stop_play();
  cdrom_stop_xa();
  spu_cd_audio_reset();
}

// The further out the position, the longer the pause. It must be asked before reading is stopped,
// since it looks at cd.reading and the status bits.
uint32_t pause_delay() {
  int32_t lba;
  if (cd.reading) {
    lba = cd_msf_to_lba(cd.read_m, cd.read_s, cd.read_f);
  } else if (cd.status & (kStatPlay | kStatRead)) {
    lba = cd.last_lba;
  } else {
    return 5000;
  }
  // Adds 42596 cycles for each 4500 sectors, one minute of disc. LBA 4500 gives 1124584 + 42596 =
  // 1167180, doubled to 2334360 at single speed. The product needs 64 bits: at LBA 300000 it is
  // about 12.8 billion.
  uint64_t delay = 1124584 + uint64_t(lba < 0 ? 0 : lba) * 42596 / 4500;
  if (!(cd.mode & kModeDoubleSpeed)) delay *= 2;
  return uint32_t(delay);
}

// With fewer than three parameters the old target stays, yet the command is still answered with
// interrupt 3.
void command_setloc(const uint8_t* p, uint32_t n) {
  if (n >= 3) {
    // Where the drive was last, or else the former target. It has to be read before setloc_lba is
    // overwritten below.
    const int32_t previous = cd.last_lba >= 0 ? cd.last_lba : cd.setloc_lba;
    cd.setloc_m = uint8_t(cd_from_bcd(p[0]));
    cd.setloc_s = uint8_t(cd_from_bcd(p[1]));
    cd.setloc_f = uint8_t(cd_from_bcd(p[2]));
    cd.setloc_lba = cd_msf_to_lba(cd.setloc_m, cd.setloc_s, cd.setloc_f);
    // Tells command_read that a new target waits, so that a read already running is not simply
    // continued.
    cd.setloc_unconsumed = 1;
    // A distance of 16 sectors is a short seek, 17 a long one, in either direction. The 64-bit
    // subtraction cannot overflow. command_seek picks its delay by this flag.
    cd.long_seek = std::abs(int64_t(previous) - cd.setloc_lba) >= kLongSeekSectors ? 1 : 0;
    cdrom_route_setloc(cd.setloc_lba);
  }
  respond({cd.status});
  cdrom_raise_irq(3);
}

// The last track whose pregap starts at or before the LBA, 0 when none.
int track_of(int32_t lba) {
  int found = 0;
  const int count = disc_track_count(cd.disc);
  for (int t = 1; t <= count; ++t) {
    if (int64_t(disc_track_pregap_start(cd.disc, t)) <= lba) found = t;
  }
  return found;
}

// Plays from the start of a given track, or from the Setloc target when the parameter is missing
// or 0. A given track that does not exist or is not audio is refused with 0x10 and interrupt 5,
// before anything that plays or reads is changed.
void command_play(const uint8_t* p, uint32_t n) {
  if (!cd_disc_present()) {
    respond({uint8_t(cd.status | kStatError)});
    cdrom_raise_irq(5);
    return;
  }
  const uint32_t explicit_track = n >= 1 ? cd_from_bcd(p[0]) : 0;
  int32_t start;
  int track;
  if (explicit_track != 0) {
    start = int32_t(disc_track_start(cd.disc, int(explicit_track)));
    track = int(explicit_track);
  } else {
    // setloc_lba is negative when no target was set or the target lies before LBA 0; the clamp
    // below makes playback begin at 0 then.
    start = cd.setloc_lba >= 0 ? cd.setloc_lba : cd_msf_to_lba(cd.setloc_m, cd.setloc_s, cd.setloc_f);
    if (start < 0) start = 0;
    track = track_of(start);
  }
  const bool playable =
      track > 0 && track <= disc_track_count(cd.disc) && disc_track_is_audio(cd.disc, track);
  if (playable) {
    cdrom_stop_reading();
    spu_cd_audio_reset();
    // An end of play still held back from earlier playback must not be raised during the new one.
    cd.cdda_end_pending = 0;
    cd.cdda_playing = 1;
    cd.cdda_track = uint32_t(track);
    cd.cdda_lba = uint32_t(start);
    // Playback begins with a full sector time on the timer.
    cd.cdda_timer = int32_t(kSectorCycles);
  } else if (explicit_track != 0) {
    respond({uint8_t(cd.status | kStatError), 0x10});
    cdrom_raise_irq(5);
    return;
  } else {
    cdrom_stop_reading();
    cd.cdda_end_pending = 0;
  }
  // Keeps the bits in 0x1D, which drops 0x20 and 0x40, then sets 0x80 and 0x02. A status of 0x22
  // becomes 0x82.
  cd.status = uint8_t((cd.status & 0x1D) | 0x82);
  respond({cd.status});
  cdrom_raise_irq(3);
}

void command_read(uint8_t cmd) {
  if (!cd_disc_present()) {
    respond({uint8_t(cd.status | kStatError)});
    cdrom_raise_irq(5);
    return;
  }
  const bool same_target = cd.setloc_m == cd.read_m && cd.setloc_s == cd.read_s && cd.setloc_f == cd.read_f;
  // A repeated read command without a new target, or with one equal to the current read position,
  // lets the running read go on. Restarting would disturb a stream that is already where the guest
  // wants it.
  if (cd.reading && (!cd.setloc_unconsumed || same_target)) {
    cd.setloc_unconsumed = 0;
  } else {
    cdrom_start_read(cmd);
  }
  respond({cd.status});
  cdrom_raise_irq(3);
}

void command_getlocl() {
  // Reports the last sector read; before any sector was read, the position where reading is to
  // begin.
  const int32_t lba = cd.last_lba >= 0 ? cd.last_lba : cd_msf_to_lba(cd.read_m, cd.read_s, cd.read_f);
  uint32_t m, s, f;
  lba_to_msf(lba, &m, &s, &f);
  respond({cd_bcd(m), cd_bcd(s), cd_bcd(f), cd.last_header_mode ? cd.last_header_mode : uint8_t(2), cd.last_sub[0],
           cd.last_sub[1], cd.last_sub[2], cd.last_sub[3]});
  cdrom_raise_irq(3);
}

// Takes the position from audio playback if it runs, else from the read position, and prefers the
// disc's own subchannel data. Without that, the answer is computed from the track start.
void command_getlocp() {
  int32_t position, track_start;
  uint32_t track;
  if (cd.cdda_playing) {
    position = int32_t(cd.cdda_lba);
    track = cd.cdda_track;
    track_start = int32_t(disc_track_start(cd.disc, int(track)));
  } else {
    position = cd_msf_to_lba(cd.read_m, cd.read_s, cd.read_f);
    track = 1;
    track_start = 0;
  }
  cdrom_read_subq_of(position);
  if (cd.subq_valid) {
    for (int i = 1; i <= 8; ++i) cdrom_push_response(cd.subq[i]);
  } else {
    uint32_t rm, rs, rf, am, as, af;
    int32_t relative = position - track_start;
    // Time within a track has no two-second lead, so 150 is taken off to cancel what lba_to_msf
    // adds. A relative position of 75 gives 0:01:00 instead of 0:03:00.
    lba_to_msf((relative < 0 ? 0 : relative) - 150, &rm, &rs, &rf);
    lba_to_msf(position, &am, &as, &af);
    respond({cd_bcd(track), 0x01, cd_bcd(rm), cd_bcd(rs), cd_bcd(rf), cd_bcd(am), cd_bcd(as), cd_bcd(af)});
  }
  cdrom_raise_irq(3);
}

void command_gettd(const uint8_t* p, uint32_t n) {
  if (!cd_disc_present()) {
    respond({uint8_t(cd.status | kStatError), 0x80});
    cdrom_raise_irq(5);
    return;
  }
  const uint8_t param = n >= 1 ? p[0] : 0;
  const uint32_t track = cd_from_bcd(param);
  // Track 0, a missing parameter and 0xAA all ask for the lead-out. 0xAA is compared raw because
  // it is not a BCD number. The reply has only minute and second, so the frame is dropped.
  const uint32_t lba = (param == 0xAA || track == 0) ? disc_leadout_lba(cd.disc) : disc_track_start(cd.disc, int(track));
  uint32_t m, s, f;
  lba_to_msf(int32_t(lba), &m, &s, &f);
  respond({cd.status, cd_bcd(m), cd_bcd(s)});
  cdrom_raise_irq(3);
}

// Moves the read position to the Setloc target at once and shows the seek bit until the second
// response clears it. The target counts as used only on that completion.
void command_seek(uint8_t cmd) {
  if (!cd_disc_present()) {
    respond({uint8_t(cd.status | kStatError | kStatSeekError)});
    cdrom_raise_irq(5);
    return;
  }
  stop_all_audio_and_reading();
  cd.read_m = cd.setloc_m;
  cd.read_s = cd.setloc_s;
  cd.read_f = cd.setloc_f;
  cd.status = uint8_t((cd.status & 0x3F) | kStatSeek);
  respond({cd.status});
  cdrom_raise_irq(3);
  const uint32_t delay = cdrom_scaled_delay(cd.long_seek ? kLongSeekDelay : kShortSeekDelay, false);
  schedule_second(cmd, delay);
  ++cd.seek_count;
  cd.seek_cycles += delay;
}

// Each case puts the first response in the FIFO and raises interrupt 3, or 5 for an error.
// Delivery is left to cdrom_issue_command. Cases with a second response also call schedule_second,
// whose command number selects the case in cdrom_complete_pending_command.
void execute(uint8_t cmd, const uint8_t* p, uint32_t n) {
  switch (cmd) {
    case kGetStat: {
      cd.status |= no_disc_or_motor();
      respond({cd.status});
      cdrom_raise_irq(3);
      // After the lid was closed, one more GetStat reports it as open. The bit is cleared only
      // after the response was built, so the guest can notice the change even if it did not poll
      // in between.
      if (!cd.lid_open && cd.shell_latch) {
        cd.shell_latch = 0;
        cd.status &= uint8_t(~kStatShellOpen);
      }
      return;
    }
    case kSetloc: return command_setloc(p, n);
    case kPlay: return command_play(p, n);
    case kReadN:
    case kReadS: return command_read(cmd);
    case kMotorOn: {
      if (cd.status & kStatMotor) {
        respond({uint8_t(cd.status | kStatError), 0x20});
        cdrom_raise_irq(5);
        return;
      }
      respond({cd.status});
      cdrom_raise_irq(3);
      // While XA audio is active the delay is taken unscaled.
      const uint32_t delay = cd.xa_active ? kMotorDelay : cdrom_scaled_delay(kMotorDelay, false);
      schedule_second(cmd, delay);
      ++cd.motor_count;
      cd.motor_cycles += delay;
      return;
    }
    case kStop: {
      stop_all_audio_and_reading();
      // Bit 0x02 survives in the first response and is cleared by the mask 0x1D when the second
      // one is sent.
      cd.status &= 0x1F;
      respond({cd.status});
      cdrom_raise_irq(3);
      const uint32_t delay = cdrom_scaled_delay(kMotorDelay, false);
      schedule_second(cmd, delay);
      ++cd.stop_count;
      cd.stop_cycles += delay;
      return;
    }
    case kPause: {
      // Computed before the stop, which would otherwise make the drive look idle and give the
      // short delay of 5000.
      const uint32_t delay = pause_delay();
      stop_all_audio_and_reading();
      cd.status &= 0x5F;
      respond({cd.status});
      cdrom_raise_irq(3);
      schedule_second(cmd, delay);
      ++cd.pause_count;
      cd.pause_cycles += delay;
      return;
    }
    case kInit:
      stop_all_audio_and_reading();
      cd.status = no_disc_or_motor();
      respond({cd.status});
      cdrom_raise_irq(3);
      schedule_second(cmd, kInitDelay);
      return;
    case kMute:
    case kDemute:
      cd.muted = cmd == kMute;
      respond({cd.status});
      cdrom_raise_irq(3);
      return;
    case kSetfilter:
      if (n >= 2) {
        cd.filter_file = p[0];
        cd.filter_channel = p[1];
        // The filter chooses the XA stream, so the one being played under the old choice is
        // stopped.
        cdrom_stop_xa();
      }
      respond({cd.status});
      cdrom_raise_irq(3);
      return;
    case kSetmode:
      if (n >= 1) {
        cd.mode = p[0];
        // Turning XA off by mode also ends its playback and resets the CD audio in the SPU.
        if (!(cd.mode & kModeXa)) {
          cdrom_stop_xa();
          spu_cd_audio_reset();
        }
      }
      respond({cd.status});
      cdrom_raise_irq(3);
      return;
    case kGetparam:
      respond({cd.status, cd.mode, 0x00, cd.filter_file, cd.filter_channel});
      cdrom_raise_irq(3);
      return;
    case kGetlocL: return command_getlocl();
    case kGetlocP: return command_getlocp();
    case kGetTN: {
      // At least one track is reported, also without a disc.
      const int tracks = cd.disc ? disc_track_count(cd.disc) : 1;
      respond({cd.status, 0x01, cd_bcd(uint32_t(tracks < 1 ? 1 : tracks))});
      cdrom_raise_irq(3);
      return;
    }
    case kGetTD: return command_gettd(p, n);
    case kSeekL:
    case kSeekP: return command_seek(cmd);
    case kTest:
      if (n >= 1 && p[0] == 0x20) {
        respond({0x94, 0x09, 0x19, 0xC0});
      } else {
        respond({cd.status});
      }
      cdrom_raise_irq(3);
      return;
    case kGetID:
      respond({cd.status});
      cdrom_raise_irq(3);
      schedule_second(cmd, kGetIdDelay);
      return;
    case kReadTOC:
      respond({cd.status});
      cdrom_raise_irq(3);
      schedule_second(cmd, kReadTocDelay);
      return;
    default:
      respond({uint8_t(cd.status | kStatError)});
      cdrom_raise_irq(5);
      return;
  }
}

}  // namespace

// Runs a command now, whether straight from the register write or from the queue. The parameters
// must already be in cd.params; they are used up whatever the outcome.
void cdrom_issue_command(uint8_t cmd) {
  cdrom_history_log('C', 0, cmd, 0);
  diagnostics_hooks.diag_event_ring_push(kEventCommand, kAuxCommand, cmd);
  // A new command cancels the second response an earlier one still owes. The guest never gets it;
  // the history notes it as 'X'.
  if (cd.pending_active) {
    cdrom_history_log('X', 0, cd.pending_cmd, 0);
    cd.pending_active = 0;
    cd.pending_deadline = 0;
  }
  // A private copy, so the logs after execution show the parameters the command was given.
  uint8_t params[kFifoBytes];
  const uint32_t n = cd.param_count > kFifoBytes ? kFifoBytes : cd.param_count;
  for (uint32_t i = 0; i < kFifoBytes; ++i) params[i] = cd.params[i];
  cd.response_len = 0;
  cd.response_pos = 0;
  execute(cmd, params, n);
  cd.param_count = 0;
  cdrom_note_masked();
  cdrom_deliver_irq();
  cdrom_command_history_log('C', cmd, params, n);
  cdrom_rb_trace("ISSUE", cmd, params, n);
}

// Sends the second response once its deadline has passed and no interrupt waits. If either fails
// it changes nothing, so it can be called again until both hold.
void cdrom_complete_pending_command() {
  if (!cd.pending_active || cd_now() < cd.pending_deadline || cd.irq_flags != 0) return;
  // Cleared before the answer, so a second response is sent once at most.
  cd.pending_active = 0;
  cd.pending_deadline = 0;
  cd.response_len = 0;
  cd.response_pos = 0;
  const uint8_t cmd = cd.pending_cmd;
  switch (cmd) {
    case kMotorOn: cd.status |= kStatMotor; cdrom_answer_status(2); break;
    case kStop: cd.status &= 0x1D; cdrom_answer_status(2); break;
    case kPause: cd.status &= 0xDF; cdrom_answer_status(2); break;
    case kInit:
    case kReadTOC: cdrom_answer_status(2); break;
    case kSeekL:
    case kSeekP:
      // Clears 0x20 and 0x40, which ends the seek, before the read bit is set.
      cd.status = uint8_t((cd.status & 0x9F) | kStatRead);
      cd.long_seek = 0;
      cd.setloc_unconsumed = 0;
      cdrom_answer_status(2);
      break;
    case kGetID:
      if (!cd_disc_present()) {
        respond({uint8_t(cd.status | kStatIdError), 0x80});
        cdrom_raise_and_deliver(5);
      } else {
        // The last four bytes are the region letters, "SCEA" from the starting state.
        respond({cd.status, 0x00, 0x20, 0x00, uint8_t(cd.region[0]), uint8_t(cd.region[1]), uint8_t(cd.region[2]),
                 uint8_t(cd.region[3])});
        cdrom_raise_and_deliver(2);
      }
      break;
    case kReadN:
    case kReadS:
      // If reading was stopped meanwhile, the sector is dropped without an interrupt.
      if (cd.reading) {
        const int stored = cdrom_fetch_sector(cd.read_m, cd.read_s, cd.read_f);
        // The position moves on even if the sector was not stored; only a stored one is announced
        // with interrupt 1.
        cdrom_advance_read_position();
        if (stored) {
          respond({cd.status});
          // Points the guest at the newly filled buffer before the interrupt tells it to read.
          cd.current = cd.last_filled;
          cdrom_raise_and_deliver(1);
        }
      }
      break;
    default: break;
  }
  cdrom_rb_trace("DONE", cmd, nullptr, 0);
}
