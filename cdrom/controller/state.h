// The controller's whole state and the calls its parts make on one another.
// Only the emulation thread touches it.
#pragma once

#include <cstdint>

#include "cdrom/controller/controller.h"
#include "cdrom/controller/diagnostics.h"
#include "core/timing/scheduler.h"

class DiscImage;

constexpr uint32_t kSectorBytes = 2340;
constexpr uint32_t kSectorBuffers = 8;
constexpr uint32_t kFifoBytes = 16;
constexpr uint32_t kDeliveryDelay = 5000;
constexpr uint32_t kDeferralDelay = 500;
// A command written while an interrupt waits is taken (the busy bit clears)
// as long after the write as a first response takes to arrive.
constexpr uint32_t kCommandTakeDelay = kDeliveryDelay;
constexpr uint32_t kSectorCycles = 451584;  // one sector at single speed
constexpr uint32_t kFrameCycles = 564480;   // one 60 Hz frame
constexpr uint32_t kLidOpenCycles = 67737600;
constexpr uint32_t kMaxWarmRoutes = 16;
constexpr int32_t kMaxReadRate = 4096;  // sectors a frame, instant mode and warm routes
constexpr uint32_t kMaxRouteEntries = 64;
constexpr uint32_t kBurstRing = 128;

enum CdStatus : uint8_t {
  kStatError = 0x01, kStatMotor = 0x02, kStatSeekError = 0x04, kStatIdError = 0x08,
  kStatShellOpen = 0x10, kStatRead = 0x20, kStatSeek = 0x40, kStatPlay = 0x80,
};
enum CdMode : uint8_t {
  kModeCdda = 0x01, kModeAutoPause = 0x02, kModeReport = 0x04, kModeFilter = 0x08,
  kModeWholeSector = 0x20, kModeXa = 0x40, kModeDoubleSpeed = 0x80,
};

struct CdromSectorBuffer {
  uint8_t data[kSectorBytes];
  uint32_t size;
  uint32_t pos;
};

struct CdWarmRoute {
  int32_t arm_lba;
  int32_t lbas[kMaxRouteEntries];
  int32_t count;
  int32_t rate;
};

struct CdromState {
  // Host interface.
  uint8_t index;
  uint8_t request;
  uint8_t irq_enable;
  uint8_t irq_flags;
  uint8_t params[kFifoBytes];
  uint32_t param_count;
  uint8_t response[kFifoBytes];
  uint32_t response_len;
  uint32_t response_pos;
  uint8_t status;

  // Interrupt delivery.
  uint32_t irq_delivered;
  uint32_t raise_seq;
  uint32_t delivered_seq;
  uint64_t irq_deadline;  // 0 = none

  // Command queue and second phase.
  uint32_t queued;
  uint8_t queued_cmd;
  uint8_t queued_params[kFifoBytes];
  uint32_t queued_count;
  uint64_t queued_taken_deadline;  // busy until then, 0 = taken
  // A command written after the queued one was taken waits behind it.
  uint32_t second_queued;
  uint8_t second_queued_cmd;
  uint8_t second_queued_params[kFifoBytes];
  uint32_t second_queued_count;
  uint64_t second_taken_deadline;
  uint8_t pending_cmd;
  uint32_t pending_active;
  uint32_t pending_second;
  uint64_t pending_deadline;

  // Positioning and reading.
  uint8_t mode;
  uint8_t setloc_m, setloc_s, setloc_f;
  int32_t setloc_lba;
  uint8_t setloc_unconsumed;
  uint32_t long_seek;
  uint32_t reading;
  uint8_t read_cmd;
  uint32_t read_m, read_s, read_f;
  int32_t read_timer;
  uint64_t next_sector_deadline;
  int32_t pacing;
  CdromSectorBuffer buffers[kSectorBuffers];
  uint32_t current;
  uint32_t last_filled;
  uint8_t last_sector[kSectorBytes];
  int32_t last_lba;
  uint32_t last_size;
  uint32_t last_frame;
  uint8_t last_mode;
  uint8_t last_raw;
  uint8_t last_header_mode;
  uint8_t last_sub[4];  // file, channel, submode, coding
  uint8_t deferred_pending;
  uint8_t deferred_status;
  uint32_t deferred_buffer;
  uint64_t deferred_deadline;
  int64_t deferred_timing_seq;

  // XA audio and CD-DA.
  uint8_t filter_file, filter_channel, muted;
  uint32_t xa_active;
  int32_t xa_hist[4];  // left s1, left s2, right s1, right s2
  uint8_t xa_file, xa_channel, xa_coding;
  uint32_t cdda_playing;
  uint32_t cdda_track;
  uint32_t cdda_lba;
  int32_t cdda_timer;
  uint32_t cdda_end_pending;
  uint32_t data_end_pending;
  uint64_t cdda_sectors;
  uint8_t volume_pending[4];  // LL, LR, RL, RR
  uint8_t volume[4];

  // Lid and disc.
  uint8_t lid_open;
  uint8_t shell_latch;
  uint8_t lid_event_pending;
  uint64_t lid_close_deadline;
  DiscImage* disc;
  uint8_t subq[12];
  uint32_t subq_valid;

  // Speed and identity.
  int32_t divisor;
  int32_t pending_divisor;
  int32_t instant_per_frame;
  char region[4];

  // Warm routes.
  CdWarmRoute routes[kMaxWarmRoutes];
  int32_t route_count;
  uint8_t route_configured;
  uint32_t route_enabled;
  uint8_t route_armed;
  int32_t route_arm_lba;
  uint8_t route_active;
  int32_t route_index;
  int32_t route_next;
  int32_t route_last_lba;
  uint64_t route_matches, route_mismatches, route_sectors, route_waits, route_wait_cycles;

  // Load bursts.
  CdromBurst bursts[kBurstRing];
  uint32_t burst_count;

  // Counters of the event records.
  uint64_t underruns, deferred_count, lost_count, overwritten, paced_steps, paced_cycles, int1_count;
  uint64_t window_seq, window_cycle, stream_starts;
  uint64_t read_start_count, read_start_cycles, pause_count, pause_cycles, seek_count, seek_cycles;
  uint64_t motor_count, motor_cycles, stop_count, stop_cycles;
  int64_t int1_timing_seq;  // timing record of the last data-ready interrupt, -1 none

  // After-load boost.
  int32_t boost_frames;
};

extern CdromState cd;

inline uint64_t cd_now() { return psx_scheduler.cycle; }
// Nothing for the scheduler to do: no lid change, undelivered interrupt,
// command, deferred interrupt, read, play or end of data waits. Most steps
// and next-event queries find the drive like this, and then cost one test.
inline bool cd_idle() {
  return !(cd.lid_event_pending | cd.lid_open | cd.pending_active | cd.queued | cd.reading | cd.cdda_playing |
           cd.cdda_end_pending | cd.data_end_pending) &&
         cd.deferred_deadline == 0 && ((cd.irq_flags & cd.irq_enable & 7) == 0 || cd.irq_delivered);
}
// Cycles until a deadline: 0 when none or passed, at most 0x7FFFFFFF.
inline int32_t cd_cycles_until(uint64_t deadline) {
  uint64_t now = cd_now();
  if (deadline == 0 || deadline <= now) return 0;
  uint64_t d = deadline - now;
  return d > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(d);
}
inline bool cd_disc_present() { return cd.disc && !cd.lid_open; }
inline bool cd_buffer_unread(const CdromSectorBuffer& b) { return b.size > 0 && b.pos < b.size; }
inline int32_t cd_msf_to_lba(uint32_t m, uint32_t s, uint32_t f) { return int32_t((m * 60 + s) * 75 + f) - 150; }
inline uint8_t cd_bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }
inline uint32_t cd_from_bcd(uint8_t p) { return uint32_t(p - (p >> 4) * 6); }
// Low 32 bits of the host frame counter.
uint32_t cd_frame_number();

// Registers and interrupts.
void cdrom_raise_irq(uint8_t n);
// A raise as most sites make it: raise, note a masked flag, try delivery.
void cdrom_raise_and_deliver(uint8_t n);
// The response [status] with interrupt n, raised and delivered.
void cdrom_answer_status(uint8_t n);
void cdrom_deliver_irq();
void cdrom_deliver_lid_event();
void cdrom_note_masked();
void cdrom_note_underrun();
void cdrom_set_response(const uint8_t* bytes, uint32_t n);
void cdrom_push_response(uint8_t byte);
void cdrom_release_queued();
// Status bit 7: a queued command the controller has not taken yet.
inline bool cdrom_command_busy() {
  const uint64_t now = cd_now();
  return (cd.queued && now < cd.queued_taken_deadline) || (cd.second_queued && now < cd.second_taken_deadline);
}

// Commands.
void cdrom_issue_command(uint8_t cmd);
void cdrom_complete_pending_command();

// Reading.
void cdrom_start_read(uint8_t cmd);
int cdrom_fetch_sector(uint32_t m, uint32_t s, uint32_t f);
void cdrom_advance_read_position();
// Whether a step that only counts the sector and play timers down may skip
// the step's other parts (a test seam: the tests compare both roads).
extern bool cdrom_step_counts_down_alone;
void cdrom_raise_data_end();
void cdrom_clear_buffers();

// The groups of state changes that recur.
void cdrom_stop_reading();
void cdrom_stop_play();
void cdrom_stop_xa();
void cdrom_open_lid();
void cdrom_close_lid_if_due();
void cdrom_read_subq_of(int32_t lba);
void cdrom_reset_route_tracking();

// Speed.
uint32_t cdrom_scaled_delay(uint32_t d, bool reading);
bool cdrom_route_active();
bool cdrom_real_speed_read();
void cdrom_route_setloc(int32_t lba);
void cdrom_note_burst();

// Audio.
void cdrom_xa_decode_sector(const uint8_t* raw, int32_t lba);
void cdrom_cdda_step(uint32_t n);

// Event records.
void cdrom_history_log(char kind, uint32_t a, uint32_t b, uint8_t flag);
void cdrom_command_history_log(char kind, uint8_t cmd, const uint8_t* params, uint32_t count);
void cdrom_rb_trace(const char* event, uint8_t cmd, const uint8_t* params, uint32_t count);
void cdrom_history_reset();
CdromTimingRecord* cdrom_timing_open(uint64_t scheduled, int32_t lba);
CdromTimingRecord* cdrom_timing_find(int64_t seq);
void cdrom_sector_record(int32_t lba, uint32_t size, uint8_t stored, uint8_t xa, uint8_t realtime, const uint8_t* data);
bool cdrom_env_switch(const char* name, int32_t* cache);
