// The controller's scheduler step: the lid, interrupt delivery, second
// responses, queued commands, deferred data-ready interrupts, the sector
// timer and CD-DA play.
#include "cdrom/controller/state.h"
#include "devices/dma/dma.h"

namespace {

uint32_t real_sector_time() { return (cd.mode & kModeDoubleSpeed) ? kSectorCycles / 2 : kSectorCycles; }

// The guest has not taken the last sector: a deferred data-ready interrupt
// waits, or an interrupt waits while no DMA is running.
bool guest_behind() { return cd.deferred_pending || (cd.irq_flags != 0 && !dma_cdrom_channel_armed()); }

void deliver_deferred() {
  if (cd.deferred_deadline != 0 && cd_now() >= cd.deferred_deadline) {
    cd.deferred_deadline = 0;
    if (cd.deferred_pending && cd.irq_flags == 0) {
      const int64_t seq = cd.deferred_timing_seq;
      cd.deferred_pending = 0;
      cd.deferred_timing_seq = -1;
      cdrom_set_response(&cd.deferred_status, 1);
      cd.current = cd.deferred_buffer;
      cd.int1_timing_seq = seq;
      cdrom_raise_irq(1);
      if (CdromTimingRecord* t = cdrom_timing_find(seq)) {
        t->flags |= kTimingRaised;
        t->raise = cd_now();
      }
      ++cd.int1_count;
      cdrom_note_masked();
      cdrom_deliver_irq();
    }
  }
}

// The sector is due while the guest still holds an interrupt.
void sector_behind_interrupt(CdromTimingRecord* t) {
  const bool armed = dma_cdrom_channel_armed();
  const int stored = cdrom_fetch_sector(cd.read_m, cd.read_s, cd.read_f);
  cdrom_advance_read_position();
  if (!stored) return;
  cd.current = cd.last_filled;
  if (armed) {
    t->flags |= kTimingData | kTimingDmaRefill;
    return;
  }
  t->flags |= kTimingData | kTimingDeferred;
  if (cd.deferred_pending) {
    cdrom_history_log('P', 0, uint32_t(cd.last_lba), 0);
    ++cd.lost_count;
    if (CdromTimingRecord* older = cdrom_timing_find(cd.deferred_timing_seq)) older->flags |= kTimingLost;
  }
  cd.deferred_pending = 1;
  cd.deferred_status = cd.status;
  cd.deferred_buffer = cd.last_filled;
  cd.deferred_timing_seq = int64_t(t->seq);
  ++cd.deferred_count;
}

void sector_to_idle_guest(CdromTimingRecord* t) {
  const CdromSectorBuffer& b = cd.buffers[cd.current % kSectorBuffers];
  if (cd_buffer_unread(b)) cdrom_history_log('O', 0, b.pos, 0);
  const int stored = cdrom_fetch_sector(cd.read_m, cd.read_s, cd.read_f);
  cdrom_advance_read_position();
  if (cd.data_end_pending) {
    cd.data_end_pending = 0;
    cdrom_answer_status(4);
    return;
  }
  if (!stored) return;
  cdrom_set_response(&cd.status, 1);
  cd.current = cd.last_filled;
  cd.int1_timing_seq = int64_t(t->seq);
  cdrom_raise_irq(1);
  t->flags |= kTimingData | kTimingRaised;
  t->raise = cd_now();
  ++cd.int1_count;
  cdrom_note_masked();
  cdrom_deliver_irq();
}

void read_step(uint32_t n) {
  if (cdrom_route_active() && guest_behind()) {
    ++cd.route_waits;
    cd.route_wait_cycles += n;
    return;
  }
  const bool pacing_applies = !cd.xa_active && !(cd.mode & (kModeXa | kModeWholeSector | kModeFilter)) &&
                              cd.divisor != 1 && guest_behind();
  if (pacing_applies && uint32_t(cd.pacing) < real_sector_time()) {
    cd.pacing += int32_t(n);
    ++cd.paced_steps;
    cd.paced_cycles += n;
    return;
  }
  cd.read_timer -= int32_t(n);
  if (cd.read_timer > 0) return;

  CdromTimingRecord* t = cdrom_timing_open(cd.next_sector_deadline ? cd.next_sector_deadline : cd_now(),
                                           cd_msf_to_lba(cd.read_m, cd.read_s, cd.read_f));
  if (cd.irq_flags != 0) {
    sector_behind_interrupt(t);
  } else {
    sector_to_idle_guest(t);
  }
  if (!cd.reading) return;  // an auto-paused end of file stopped it

  cd.pacing = 0;
  const uint32_t interval =
      cdrom_real_speed_read() ? real_sector_time() : cdrom_scaled_delay(real_sector_time(), true);
  cd.read_timer += int32_t(interval);
  if (cd.read_timer <= 0) cd.read_timer = int32_t(interval);
  cd.next_sector_deadline = cd_now() + uint32_t(cd.read_timer);
}

// A sector timer is held only while the guest is behind (an interrupt or a
// deferred sector waits) on a warm route or a sped-up drive. With nothing
// else waiting, no interrupt to deliver yet and no timer held, a step that
// ends neither timer finds nothing to do but count them down: done here, it
// skips every other part.
bool counted_down_alone(uint32_t n) {
  if (!cdrom_step_counts_down_alone) return false;
  if ((cd.lid_event_pending | cd.lid_open | cd.queued | cd.pending_active | cd.cdda_end_pending |
       cd.data_end_pending) != 0 ||
      cd.deferred_deadline != 0) {
    return false;
  }
  const bool delivery_due = cd.irq_deadline == 0 || cd_now() >= cd.irq_deadline;
  if ((cd.irq_flags & cd.irq_enable & 7) != 0 && !cd.irq_delivered && delivery_due) return false;
  if ((cd.irq_flags | cd.deferred_pending) != 0 && (cd.route_active != 0 || cd.divisor != 1)) return false;
  const int32_t read_left = int32_t(uint32_t(cd.read_timer) - n);
  const int32_t play_left = int32_t(uint32_t(cd.cdda_timer) - n);
  if ((cd.reading && read_left <= 0) || (cd.cdda_playing && play_left <= 0)) return false;
  if (cd.reading) cd.read_timer = read_left;
  if (cd.cdda_playing) cd.cdda_timer = play_left;
  return true;
}

// Out of line: most steps find the drive idle.
[[gnu::noinline]] void step_busy(uint32_t n) {
  if (counted_down_alone(n)) return;
  cdrom_close_lid_if_due();
  cdrom_deliver_irq();
  cdrom_complete_pending_command();
  cdrom_release_queued();
  deliver_deferred();
  if (cd.reading) read_step(n);
  cdrom_cdda_step(n);
  cdrom_raise_data_end();
  if (cd.data_end_pending && cd.irq_flags == 0) {
    cd.data_end_pending = 0;
    cdrom_answer_status(4);
  }
  cdrom_close_lid_if_due();
  cdrom_deliver_irq();
}

}  // namespace

bool cdrom_step_counts_down_alone = true;

void cdrom_advance_read_position() {
  if (++cd.read_f < 75) return;
  cd.read_f = 0;
  if (++cd.read_s < 60) return;
  cd.read_s = 0;
  ++cd.read_m;
}

void cdrom_run_event(uint32_t n) {
  if (!cd_idle()) step_busy(n);
}

void cdrom_raise_data_end() {
  if (!cd.cdda_end_pending || cd.irq_flags != 0) return;
  cd.cdda_end_pending = 0;
  cdrom_answer_status(4);
}
