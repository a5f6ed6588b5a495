// The four host registers, the interrupt flags and their timed delivery, the
// command queue, the scheduler's question and the reset with its mount.
#include "cdrom/controller/cdrom_registers.h"

#include <algorithm>

#include "cdrom/controller/state.h"
#include "cdrom/disc/disc_image.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/memory_map.h"
#include "core/timing/irq.h"
#include "devices/dma/dma.h"
#include "devices/spu/spu.h"

// The one controller state that the register and command code both work on. Only nonzero starting
// values are listed; the rest start at zero. An LBA of -1 means there is none yet: users test for
// >= 0 before trusting setloc_lba or last_lba, since 0 is a real sector. A guest write goes
// through cdrom_write_register to a command, whose response and flags wait here until
// cdrom_deliver_irq passes the interrupt on and acknowledge() lets the next one through.
CdromState cd = {
    .setloc_lba = -1,
    .last_lba = -1,
    .deferred_timing_seq = -1,
    .volume_pending = {0x80, 0x00, 0x00, 0x80},
    .volume = {0x80, 0x00, 0x00, 0x80},
    .divisor = 1,
    .pending_divisor = 1,
    .instant_per_frame = 32,
    .region = {'S', 'C', 'E', 'A'},
    .route_arm_lba = -1,
    .route_index = -1,
    .route_last_lba = -1,
    .int1_timing_seq = -1,
};

namespace {

constexpr uint32_t kBase = 0x1F801800;
constexpr uint16_t kEventIrqRaised = 10;
constexpr uint8_t kAuxIrqRaised = 19;
constexpr uint8_t kAuxIrqReachedIntc = 2;

// The modulo keeps the index inside the buffer array whatever cd.current holds.
CdromSectorBuffer& current_buffer() { return cd.buffers[cd.current % kSectorBuffers]; }

// Builds the status from live state on each read. With index 0, both FIFOs empty, no data request
// and no command in progress it gives 0x08 | 0x10 = 0x18.
uint8_t read_status() {
  uint8_t v = cd.index & 3;
  if (cd.param_count == 0) v |= 0x08;
  if (cd.param_count < kFifoBytes) v |= 0x10;
  if (cd.response_pos < cd.response_len) v |= 0x20;
  // Data is shown as available only while the guest requests it with bit 7. Polling here also
  // counts underruns, so a status read is not free of side effects.
  if (cd.request & 0x80) {
    if (cd_buffer_unread(current_buffer())) v |= 0x40;
    cdrom_note_underrun();
  }
  if (cdrom_command_busy()) v |= 0x80;
  return v;
}

// Without a request, or with nothing left to read, the guest gets 0 and the position stays put.
// Only a real byte advances it.
uint8_t read_data_byte() {
  if (!(cd.request & 0x80)) return 0;
  CdromSectorBuffer& b = current_buffer();
  if (!cd_buffer_unread(b)) {
    cdrom_note_underrun();
    return 0;
  }
  return b.data[b.pos++];
}

// Takes the command byte and the parameter FIFO into a queue slot.
void fill_slot(uint8_t cmd, uint8_t& slot_cmd, uint8_t* slot_params, uint32_t& slot_count) {
  slot_cmd = cmd;
  // The whole FIFO array is copied below, but only the first slot_count bytes are valid
  // parameters.
  slot_count = cd.param_count > kFifoBytes ? kFifoBytes : cd.param_count;
  for (uint32_t i = 0; i < kFifoBytes; ++i) slot_params[i] = cd.params[i];
  // The slot now owns the parameters, so the guest can fill the FIFO for its next command without
  // touching the queued one.
  cd.param_count = 0;
  cdrom_history_log('Q', 0, cmd, 0);
  cdrom_command_history_log('Q', cmd, slot_params, slot_count);
  cdrom_rb_trace("QUEUE", cmd, slot_params, slot_count);
}

// A command written while an interrupt waits. Once the queued one was taken
// (busy clear), a guest that waited for that may write the next: it queues
// behind instead of replacing the first unseen. A command written while the
// busy bit still shows, or while both places are held, replaces the last.
void queue_command(uint8_t cmd) {
  const uint64_t taken_at = cd_now() + kCommandTakeDelay;
  // Say A is written at time t. B written before t + kCommandTakeDelay overwrites A; written
  // later, it goes to the second slot, and a further command C overwrites B. The second slot is
  // thus filled only while the first is held.
  if (!cd.queued || cd_now() < cd.queued_taken_deadline) {
    fill_slot(cmd, cd.queued_cmd, cd.queued_params, cd.queued_count);
    cd.queued = 1;
    cd.queued_taken_deadline = taken_at;
    return;
  }
  fill_slot(cmd, cd.second_queued_cmd, cd.second_queued_params, cd.second_queued_count);
  cd.second_queued = 1;
  cd.second_taken_deadline = taken_at;
}

// The order of the steps decides who gets the freed interrupt: first a waiting lid event, then a
// second response that is due, then a queued command. Each checks that the flags are zero, so once
// one raises an interrupt the later ones keep waiting.
void acknowledge(uint8_t value) {
  const uint8_t before = cd.irq_flags;
  // Each 1 written to the low five bits clears that flag; the 0xE0 keeps the upper bits out of it.
  // With flags 3, writing 0x07 leaves 0, while writing 0x01 leaves 2 and the interrupt stays
  // unacknowledged.
  cd.irq_flags = before & uint8_t(~value | 0xE0);
  if ((before & 0x1F) && !(cd.irq_flags & 0x1F)) {
    cd.irq_delivered = 0;
    cdrom_deliver_lid_event();
  }
  // Bit 6 empties the parameter FIFO. A queued command is unaffected, as its parameters were
  // copied to its slot.
  if (value & 0x40) cd.param_count = 0;
  // A held-back sector starts its delay at the acknowledge. A deadline already running is not
  // pushed back by another write.
  if (cd.deferred_pending && cd.deferred_deadline == 0) cd.deferred_deadline = cd_now() + kDeferralDelay;
  // This must precede the release of the queue: cdrom_issue_command drops a pending second
  // response, so a due one would be lost if the next command went first.
  cdrom_complete_pending_command();
  cdrom_release_queued();
  // The scheduler's deadline was set while the interrupt waited, when nothing
  // of ours was due; what the acknowledge released is due now or soon.
  if (!psx_scheduler.in_step) psx_sched_set_deadline();
}

// Only staged here; the mix in use changes when bit 5 is written to port 3 under index 3.
void write_volume(int which, uint8_t value) { cd.volume_pending[which] = value; }

}  // namespace

// A raise replaces the flags; delivery waits at least 5000 cycles.
void cdrom_raise_irq(uint8_t n) {
  // cdrom_deliver_irq copies this number to delivered_seq, so equal numbers mean the latest raise
  // was delivered.
  ++cd.raise_seq;
  cd.irq_flags = n;
  cd.irq_delivered = 0;
  // Because of this deadline, a cdrom_deliver_irq call made right after the raise returns without
  // doing anything. A later call delivers, and cdrom_cycles_to_next_event reports when that is
  // due.
  cd.irq_deadline = cd_now() + kDeliveryDelay;
  cdrom_history_log('I', 0, n, 0);
  diagnostics_hooks.diag_event_ring_push(kEventIrqRaised, kAuxIrqRaised, n);
}

// An empty or exhausted buffer that is not the last-filled one: the guest
// reads ahead of the drive.
void cdrom_note_underrun() {
  if (!cd_buffer_unread(current_buffer()) && cd.current != cd.last_filled) ++cd.underruns;
}

void cdrom_set_response(const uint8_t* bytes, uint32_t n) {
  cd.response_len = 0;
  cd.response_pos = 0;
  for (uint32_t i = 0; i < n; ++i) cdrom_push_response(bytes[i]);
}

// Appends without clearing, and drops bytes once the FIFO is full. A new response therefore needs
// response_len and response_pos reset first.
void cdrom_push_response(uint8_t byte) {
  if (cd.response_len < kFifoBytes) cd.response[cd.response_len++] = byte;
}

// Runs queued commands while no interrupt waits. If the first raises one, the loop ends and the
// second stays queued in the first slot.
void cdrom_release_queued() {
  while (cd.queued && cd.irq_flags == 0) {
    cd.param_count = cd.queued_count > kFifoBytes ? kFifoBytes : cd.queued_count;
    for (uint32_t i = 0; i < kFifoBytes; ++i) cd.params[i] = cd.queued_params[i];
    // Taken out before the second slot is moved up, which overwrites queued_cmd.
    const uint8_t cmd = cd.queued_cmd;
    cd.queued = 0;
    cd.queued_taken_deadline = 0;
    if (cd.second_queued) {
      cd.queued = 1;
      cd.queued_cmd = cd.second_queued_cmd;
      for (uint32_t i = 0; i < kFifoBytes; ++i) cd.queued_params[i] = cd.second_queued_params[i];
      cd.queued_count = cd.second_queued_count;
      // The moved command keeps its own deadline, so queue_command still judges by when that
      // command was written.
      cd.queued_taken_deadline = cd.second_taken_deadline;
      cd.second_queued = 0;
      cd.second_queued_count = 0;
      cd.second_taken_deadline = 0;
    }
    // Its response waits for the acknowledge; one that raises nothing lets
    // the next go at once.
    cdrom_issue_command(cmd);
  }
}

// Reads of the response and data ports consume a byte, so a read cannot be repeated for the same
// value. An exhausted response gives 0. Under an odd index port 3 shows the flags with the top
// three bits set: flag 3 reads as 0xE3.
uint32_t cdrom_read_register(uint32_t address) {
  uint8_t v = 0;
  switch (address) {
    case kBase: v = read_status(); break;
    case kBase + 1:
      if (cd.response_pos < cd.response_len) v = cd.response[cd.response_pos++];
      break;
    case kBase + 2: v = read_data_byte(); break;
    case kBase + 3: v = (cd.index & 1) ? uint8_t(cd.irq_flags | 0xE0) : cd.irq_enable; break;
    default: return 0;
  }
  cdrom_history_log('R', address, v, 1);
  return v;
}

void cdrom_write_register(uint32_t address, uint32_t value) {
  if (address < kBase || address > kBase + 3) return;
  const uint8_t v = uint8_t(value);
  cdrom_history_log('W', address, v, 1);
  const uint32_t index = cd.index & 3;
  switch (address - kBase) {
    case 0: cd.index = v & 3; break;
    case 1:
      // Any flag still set, even one masked by irq_enable, sends the command to the queue.
      // Otherwise it runs within this write.
      if (index == 0) {
        if (cd.irq_flags != 0) {
          queue_command(v);
        } else {
          cdrom_issue_command(v);
        }
      } else if (index == 3) {
        write_volume(3, v);
      }
      break;
    case 2:
      if (index == 0) {
        if (cd.param_count < kFifoBytes) cd.params[cd.param_count++] = v;
      } else if (index == 1) {
        cd.irq_enable = v & 0x1F;
      } else {
        // The mix entries are spread over the ports: port 2 sets entry 0 under index 2 and entry 2
        // under index 3, port 3 sets entry 1 and port 1 entry 3.
        write_volume(index == 2 ? 0 : 2, v);
      }
      break;
    case 3:
      if (index == 0) {
        cd.request = v;
        // Dropping the request rewinds the buffer, so a new request reads the same sector from its
        // first byte.
        if (!(v & 0x80)) current_buffer().pos = 0;
      } else if (index == 1) {
        acknowledge(v);
      } else if (index == 2) {
        write_volume(1, v);
      } else if (v & 0x20) {
        // All four staged volumes take effect together, so the guest never hears a half-written
        // mix.
        for (int i = 0; i < 4; ++i) cd.volume[i] = cd.volume_pending[i];
      }
      break;
  }
}

// Only logs: flags are set, but none that irq_enable lets through.
void cdrom_note_masked() {
  if (cd.irq_flags != 0 && (cd.irq_flags & cd.irq_enable & 7) == 0) cdrom_history_log('f', 0, cd.irq_flags, 0);
}

void cdrom_raise_and_deliver(uint8_t n) {
  cdrom_raise_irq(n);
  cdrom_note_masked();
  cdrom_deliver_irq();
}

// The response is in place before the raise, so a handler finds it when the interrupt arrives.
void cdrom_answer_status(uint8_t n) {
  cdrom_set_response(&cd.status, 1);
  cdrom_raise_and_deliver(n);
}

// May be called at any time and repeatedly: it does nothing before the deadline, for masked flags,
// or once this raise was delivered. Enabling the flag later lets a following call deliver it.
void cdrom_deliver_irq() {
  if (cd.irq_deadline != 0 && cd_now() < cd.irq_deadline) return;
  if ((cd.irq_flags & cd.irq_enable & 7) == 0 || cd.irq_delivered) return;
  psx_irq_raise(kIrqCdrom, cd.irq_flags);
  cd.irq_delivered = 1;
  cd.delivered_seq = cd.raise_seq;
  diagnostics_hooks.diag_event_ring_mark(kEventIstatRaise, kAuxIrqReachedIntc);
  cdrom_history_log('F', 0, cd.irq_flags, 0);
  // For interrupt 1 the timing record gets its exposure time once, if the record still exists and
  // was marked raised.
  if (cd.irq_flags == 1) {
    if (CdromTimingRecord* t = cdrom_timing_find(cd.int1_timing_seq)) {
      if ((t->flags & kTimingRaised) && !(t->flags & kTimingExposed)) {
        t->flags |= kTimingExposed;
        t->exposure = cd_now();
      }
    }
  }
}

// Waits while any flag is set, as its response would overwrite the one the guest has yet to read.
// acknowledge() calls it again when the flags clear.
void cdrom_deliver_lid_event() {
  if (cd.lid_event_pending != 1 || cd.irq_flags != 0) return;
  cd.status = 0x11;
  const uint8_t response[] = {0x11, 0x08};
  cdrom_set_response(response, 2);
  cdrom_raise_irq(5);
  cdrom_deliver_irq();
  cd.lid_event_pending = 0;
}

// Gives the cycles until the controller next has work: 0 when it is due now, kNoDeviceEvent when
// it is idle or the mask leaves out its interrupt line. The other cases take the nearest deadline.
uint32_t cdrom_cycles_to_next_event(uint32_t mask) {
  if (!(mask & (1u << kIrqCdrom)) || cd_idle()) return kNoDeviceEvent;
  const uint64_t now = cd_now();
  auto until = [now](uint64_t deadline) -> uint32_t {
    if (deadline <= now) return 0;
    uint64_t d = deadline - now;
    return d > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(d);
  };
  uint32_t r = kNoDeviceEvent;
  // A delivered interrupt only waits for the acknowledge, a register write
  // that brings the deadline in itself: nothing is due until then.
  if ((cd.irq_flags & cd.irq_enable & 7) && !cd.irq_delivered) {
    r = cd.irq_deadline == 0 ? 0 : until(cd.irq_deadline);
  }
  if (cd.pending_active) {
    // A second response past its deadline but blocked by an unacknowledged interrupt adds no
    // event, because the acknowledge completes it.
    if (cd.pending_deadline > now) {
      r = std::min(r, until(cd.pending_deadline));
    } else if (cd.irq_flags == 0) {
      r = 0;
    }
  }
  if (cd.deferred_deadline != 0) r = cd.deferred_deadline <= now ? 0 : std::min(r, until(cd.deferred_deadline));
  // An end of data or of play held back by an interrupt is raised at the
  // first step after the acknowledge.
  if ((cd.data_end_pending || cd.cdda_end_pending) && cd.irq_flags == 0) r = 0;
  if (cd.reading) {
    // With an active route, the drive's timer is left out while a sector is deferred, or while an
    // interrupt waits and the DMA channel is not armed.
    const bool waits = cdrom_route_active() &&
                       (cd.deferred_pending || (cd.irq_flags != 0 && !dma_cdrom_channel_armed()));
    if (!waits && cd.read_timer > 0 && uint32_t(cd.read_timer) < r) r = uint32_t(cd.read_timer);
  }
  return r;
}

void cdrom_read_subq_of(int32_t lba) {
  uint8_t q[12];
  uint8_t has_data = 0;
  // The local copy keeps cd.subq untouched unless the read succeeds with data.
  if (disc_read_subq(cd.disc, uint32_t(lba), q, sizeof q, &has_data) && has_data) {
    for (int i = 0; i < 12; ++i) cd.subq[i] = q[i];
    cd.subq_valid = 1;
  }
}

// Returns the controller to its start state. A null path keeps the mounted disc; any other path
// closes it and opens the new one.
void cdrom_init(const char* path) {
  for (CdromSectorBuffer& b : cd.buffers) b = {};
  cd.param_count = cd.response_len = cd.response_pos = 0;
  for (uint32_t i = 0; i < kFifoBytes; ++i) cd.params[i] = cd.response[i] = 0;
  cd.current = cd.last_filled = 0;
  for (uint8_t& b : cd.last_sector) b = 0;
  cd.divisor = 1;
  cd.index = 0;
  cd.request = 0;
  cd.irq_enable = 0x1F;
  cd.irq_flags = 0;
  cd.lid_open = cd.shell_latch = cd.lid_event_pending = 0;
  cd.lid_close_deadline = 0;
  cd.irq_delivered = cd.raise_seq = cd.delivered_seq = 0;
  cd.irq_deadline = 0;
  cd.last_lba = -1;
  cd.last_size = cd.last_frame = 0;
  cd.last_mode = cd.last_raw = cd.last_header_mode = 0;
  for (uint8_t& b : cd.last_sub) b = 0;

  cdrom_stop_reading();
  cdrom_stop_play();
  cd.status &= uint8_t(~kStatPlay);
  cd.cdda_lba = 0;
  cd.cdda_sectors = 0;
  cd.mode = 0;
  cd.filter_file = cd.filter_channel = cd.muted = 0;
  cd.data_end_pending = 0;
  cdrom_stop_xa();
  spu_cd_audio_reset();

  cd.pending_cmd = 0;
  cd.pending_active = cd.pending_second = 0;
  cd.pending_deadline = 0;
  cd.queued = 0;
  cd.queued_cmd = 0;
  cd.queued_count = 0;
  cd.queued_taken_deadline = 0;
  cd.second_queued = 0;
  cd.second_queued_cmd = 0;
  cd.second_queued_count = 0;
  cd.second_taken_deadline = 0;
  cd.read_m = cd.read_s = cd.read_f = 0;
  cd.setloc_m = cd.setloc_s = cd.setloc_f = 0;
  cd.setloc_lba = -1;
  cd.setloc_unconsumed = 0;
  cd.long_seek = 0;

  cd.route_count = 0;
  cd.route_configured = 0;
  cd.route_enabled = 0;
  cdrom_reset_route_tracking();
  cd.route_matches = cd.route_mismatches = cd.route_sectors = cd.route_waits = cd.route_wait_cycles = 0;
  cdrom_sector_history_clear();

  if (path) {
    disc_close(cd.disc);
    cd.disc = disc_open(path);
    // Cleared before reading sector 0, so subchannel data of the former disc cannot pass for the
    // new one's.
    cd.subq_valid = 0;
    cdrom_read_subq_of(0);
  }
  // Set last, since it depends on the disc mounted above.
  cd.status = cd_disc_present() ? kStatMotor : kStatShellOpen;
  cdrom_history_reset();
  // Logged after the history is emptied, so each new history begins with whether a disc is
  // present.
  cdrom_history_log('N', 0, cd_disc_present() ? 1 : 0, 0);
}

int cdrom_disc_present() { return cd_disc_present() ? 1 : 0; }

namespace {
constexpr DeviceSection kCdromSections[] = {{.id = kSectionCdrom,
                                             .size = cdrom_state_size,
                                             .save = cdrom_save_state,
                                             .load = cdrom_load_state,
                                             .required_from = kStateOldestVersion}};
}  // namespace

// Bytes and words share the same handlers, so a word access also moves just one byte. The end
// address kBase + 4 is exclusive. The general event question passes every interrupt line, so the
// mask test in cdrom_cycles_to_next_event cannot hide the CD-ROM there.
constinit const DeviceEntry kCdromDevice = {
    .name = "cdrom",
    .registers = {kBase, kBase + 4, cdrom_read_register, nullptr, cdrom_read_register, cdrom_write_register, nullptr,
                  cdrom_write_register},
    .step = cdrom_run_event,
    .cycles_to_next_event = [] { return cdrom_cycles_to_next_event(kEveryIrqLine); },
    .cycles_to_next_irq = cdrom_cycles_to_next_event,
    .cycles_to_next_wake = cdrom_cycles_to_next_event,
    .events_count_down = true,
    .events_reach = polled_slot_bit(kSlotDma),  // its data lets channel 3 go on
    // The DMA's answer reads the CD-ROM only while channel 3 waits for data.
    .next_event_reach = [] { return dma_cdrom_channel_armed() ? polled_slot_bit(kSlotDma) : 0u; },
    .sections = kCdromSections,
    .snapshot = device_snapshot<CdromStateSnapshot, cdrom_state_snapshot>("cdrom_state"),
    .after_load = cdrom_post_load_boost_arm,
};
