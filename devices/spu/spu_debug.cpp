// The SPU event log and the records of the debug commands.
#include <cstring>

#include "core/exec/exec.h"
#include "devices/spu/spu_state.h"

namespace {

// Keeps a ring of the newest SPU events and copies mixer state into plain records for debugging.
// Events normally go straight into the ring; while a chunk is mixed voice by voice they wait in
// pending, and spu_events_defer_flush replays them in sample order, as sample-by-sample mixing
// would have logged them. Deferral must therefore begin before the voices run and be flushed after
// them. The snapshot functions only read, and do not catch the mixer up first, so they show the
// state at the last mixed chunk.
struct EventLog {
  SpuEvent entries[kSpuEventLogSize];
  uint32_t index;
  uint64_t sequence;
};
EventLog events;

// Events of a voice-by-voice chunk: at most one per block fetch, and a voice
// fetches at most 2048 * 4 / 28 + 2 blocks in a chunk.
struct PendingEvent {
  uint32_t sample;
  uint8_t kind;
  uint8_t voice;
  uint32_t address;
};
constexpr uint32_t kMaxPending = kSpuAllVoices * (kSpuChunkFrames * 4 / kBlockSamples + 2);
// Entries arrive voice by voice, each voice's in time order. The extra slot in first_of_sample is
// needed because samples are counted one slot up.
struct Pending {
  bool deferring;
  uint32_t count;
  PendingEvent entries[kMaxPending];
  PendingEvent sorted[kMaxPending];
  uint32_t first_of_sample[kSpuChunkFrames + 1];
};
Pending pending;

// Guest voices only, one bit each; the extra voices are left out.
uint32_t active_mask24() {
  uint32_t mask = 0;
  for (uint32_t v = 0; v < kSpuVoices; ++v) mask |= uint32_t(spu.voices[v].active != 0) << v;
  return mask;
}

uint32_t pair(uint32_t low) { return spu.regs[low] | uint32_t(spu.regs[low + 1]) << 16; }

}  // namespace

// The sample within the chunk, used as the sort key of a deferred event; an event logged at once
// ignores it.
uint32_t spu_event_sample;

// A deferred event keeps only its sample, kind, voice and address. Its frame, pitch, ADSR and
// volumes are read at the flush, which gives the same register values because registers do not
// change within a chunk.
void spu_event_record(uint8_t kind, uint32_t voice, uint32_t address) {
  if (pending.deferring && pending.count < kMaxPending) {
    pending.entries[pending.count++] = {spu_event_sample, kind, uint8_t(voice), address};
    return;
  }
  // The mask needs a power-of-two log size. It also lets the 32-bit index wrap without disturbing
  // the slots, so the low bits of index and sequence agree, which spu_events_copy relies on.
  SpuEvent& e = events.entries[events.index & (kSpuEventLogSize - 1)];
  e = SpuEvent{};
  e.sequence = events.sequence;
  e.frame = psx_trace_frame();
  e.kind = kind;
  e.voice = uint8_t(voice);
  e.address = address;
  // A voice number out of range still logs its event, with the register fields left at zero.
  if (voice < kSpuAllVoices) {
    const uint16_t* regs = spu_voice_regs(voice);
    e.pitch = regs[kVoicePitch];
    e.adsr_low = regs[kVoiceAdsrLow];
    e.adsr_high = regs[kVoiceAdsrHigh];
    e.volume_left = regs[kVoiceVolLeft];
    e.volume_right = regs[kVoiceVolRight];
  }
  ++events.index;
  ++events.sequence;
}

void spu_events_defer_begin() {
  pending.deferring = true;
  pending.count = 0;
}

void spu_events_defer_flush() {
  Pending& p = pending;
  // Must come before the replay below, or spu_event_record would put the events back into pending.
  p.deferring = false;
  if (p.count == 0) return;
  // A stable sort by sample keeps each sample's events in voice order. A
  // counting sort spans the samples up to the last event's; a few events
  // among many samples sort cheaper by insertion.
  uint32_t last = 0;
  for (uint32_t i = 0; i < p.count; ++i) last = p.entries[i].sample > last ? p.entries[i].sample : last;
  // With a last sample of 700 the limit is 2808: 52 events (2704) are sorted by insertion, 53
  // (2809) by counting.
  if (p.count * p.count < 4 * (last + 2)) {
    for (uint32_t i = 0; i < p.count; ++i) {
      const PendingEvent e = p.entries[i];
      uint32_t at = i;
      // The strict comparison leaves events of the same sample in arrival order.
      for (; at > 0 && p.sorted[at - 1].sample > e.sample; --at) p.sorted[at] = p.sorted[at - 1];
      p.sorted[at] = e;
    }
  } else {
    std::memset(p.first_of_sample, 0, sizeof(uint32_t) * (last + 2));
    // Counting one slot up makes the running sums give each sample's first position. For samples
    // 5, 2, 5 the sums leave 0 at slot 2 and 1 at slot 5, so the event of sample 2 lands at 0 and
    // the others at 1 and 2, in arrival order.
    for (uint32_t i = 0; i < p.count; ++i) ++p.first_of_sample[p.entries[i].sample + 1];
    for (uint32_t j = 0; j <= last; ++j) p.first_of_sample[j + 1] += p.first_of_sample[j];
    for (uint32_t i = 0; i < p.count; ++i) p.sorted[p.first_of_sample[p.entries[i].sample]++] = p.entries[i];
  }
  for (uint32_t i = 0; i < p.count; ++i) spu_event_record(p.sorted[i].kind, p.sorted[i].voice, p.sorted[i].address);
  p.count = 0;
}

uint64_t spu_event_total() { return events.sequence; }

uint64_t spu_events_copy(SpuEvent* destination, uint64_t n) {
  if (!destination || n == 0) return 0;
  uint64_t take = n < events.sequence ? n : events.sequence;
  if (take > kSpuEventLogSize) take = kSpuEventLogSize;
  // After 1500000 events a full copy starts at sequence 451424, the oldest one not yet
  // overwritten.
  const uint64_t first = events.sequence - take;
  for (uint64_t i = 0; i < take; ++i) destination[i] = events.entries[(first + i) & (kSpuEventLogSize - 1)];
  return take;
}

void spu_events_reset() {
  // Entries past the count were never written: clearing the written ones clears all.
  const uint64_t used = events.sequence < kSpuEventLogSize ? events.sequence : kSpuEventLogSize;
  std::memset(events.entries, 0, sizeof(SpuEvent) * used);
  events.index = 0;
  events.sequence = 0;
}

void spu_status_snapshot(SpuStatusSnapshot* record) {
  if (!record) return;
  SpuStatusSnapshot r{};
  r.spucnt = spu.regs[kRegControl];
  r.main_volume_left = spu.regs[kRegMainLeft];
  r.main_volume_right = spu.regs[kRegMainRight];
  r.kon = spu.kon_latch & 0xFFFFFF;
  r.koff = spu.koff_latch & 0xFFFFFF;
  r.pmon = pair(kRegPmonLow);
  r.non = pair(kRegNonLow);
  r.eon = pair(kRegEonLow);
  r.endx = spu.endx & 0xFFFFFF;
  r.active_mask = active_mask24();
  r.irq_flag = spu.irq_flag;
  r.reverb_enabled = (spu.regs[kRegControl] & kCntReverb) ? 1 : 0;
  r.irq_address = uint32_t(spu.regs[kRegIrqAddress]) * 8;
  r.reverb_base = uint32_t(spu.regs[kRegReverbBase]) * 8;
  r.reverb_address = int32_t(spu.reverb.address);
  r.capture_position = spu.capture_position;
  r.noise_level = int16_t(spu.noise_level);
  for (uint32_t v = 0; v < kSpuVoices; ++v) {
    // Bit 15 of a volume register selects sweep mode; it is moved to the voice's own bit.
    r.sweep_left_mask |= uint32_t(spu.regs[v * 8 + kVoiceVolLeft] >> 15) << v;
    r.sweep_right_mask |= uint32_t(spu.regs[v * 8 + kVoiceVolRight] >> 15) << v;
  }
  r.main_sweep = uint8_t((spu.regs[kRegMainLeft] >> 15) | ((spu.regs[kRegMainRight] >> 15) << 1));
  *record = r;
}

void spu_counters_snapshot(SpuCountersRecord* record) {
  if (!record) return;
  SpuCountersRecord r{};
  r.spucnt = spu.regs[kRegControl];
  r.active_mask = active_mask24();
  // Halved here, whereas spu_voice_snapshot reports its current volumes unhalved.
  r.main_volume_left = int16_t(volume_value(spu.regs[kRegMainLeft], spu.main_left) >> 1);
  r.main_volume_right = int16_t(volume_value(spu.regs[kRegMainRight], spu.main_right) >> 1);
  r.cd_volume_left = int16_t(spu.regs[kRegCdLeft]);
  r.cd_volume_right = int16_t(spu.regs[kRegCdRight]);
  r.key_on_count = spu.key_on_count;
  r.samples_mixed = spu_stats.samples_mixed;
  r.nonzero_samples = spu_stats.nonzero_samples;
  r.last_peak = spu_stats.last_peak;
  r.highest_peak = spu_stats.highest_peak;
  r.cd_count = spu_cd_ring.count;
  r.cd_received = spu_cd_ring.received;
  r.cd_dropped = spu_cd_ring.dropped;
  r.cd_underruns = spu_cd_ring.underruns;
  *record = r;
}

// A voice number past the guest voices yields an all-zero record rather than leaving the caller's
// untouched.
void spu_voice_snapshot(uint32_t voice, SpuVoiceSnapshot* record) {
  if (!record) return;
  SpuVoiceSnapshot r{};
  if (voice < kSpuVoices) {
    const SpuVoice& s = spu.voices[voice];
    const uint16_t* regs = spu_voice_regs(voice);
    r.active = s.active;
    r.volume_left = regs[kVoiceVolLeft];
    r.volume_right = regs[kVoiceVolRight];
    r.pitch = regs[kVoicePitch];
    r.start_address = regs[kVoiceStart];
    r.adsr_low = regs[kVoiceAdsrLow];
    r.adsr_high = regs[kVoiceAdsrHigh];
    r.repeat_register = regs[kVoiceRepeat];
    r.current_address = s.current_address;
    r.repeat_address = s.repeat_address;
    r.block_flags = s.block_flags;
    r.sample_index = uint8_t(s.sample_index);
    r.pitch_counter = uint16_t(s.pitch_counter);
    r.envelope_level = s.envelope_level;
    r.envelope_phase = s.envelope_phase;
    r.current_left = int16_t(volume_value(regs[kVoiceVolLeft], spu.volumes[voice].left));
    r.current_right = int16_t(volume_value(regs[kVoiceVolRight], spu.volumes[voice].right));
  }
  *record = r;
}
