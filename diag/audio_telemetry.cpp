/*
 * Keeps running audio statistics in file-wide atomics and a ring of events that other code can
 * poll. Sample blocks are measured and added to a tap, events go into the ring and some also move
 * the counters, and the getters copy both out. The two paths meet in tap 0, whose frame count
 * stamps each event, so feeding that tap before reporting an event places the event after those
 * samples. The atomics are accessed relaxed, so a snapshot is a set of separate reads and not one
 * consistent moment.
 */
#include "diag/audio_telemetry.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "devices/spu/spu.h"
#include "diag/trace_ring.h"

namespace {

// Tap 2 is also fed by the host's audio thread; readers may see counts a
// few frames stale.
struct AudioTap {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> nonzero{0};
  std::atomic<uint64_t> audible{0};
  std::atomic<int32_t> peak{0};
  std::atomic<int32_t> rate{kAudioDefaultRate};
};

struct AudioCounters {
  std::atomic<uint64_t> render_calls{0};
  std::atomic<uint64_t> skips{0};
  std::atomic<uint64_t> underruns{0};
  std::atomic<uint64_t> mutes{0};
  std::atomic<uint64_t> unmutes{0};
  std::atomic<uint32_t> queue_high{0};
  std::atomic<int32_t> queue_low{-1};  // -1: never set
  std::atomic<uint32_t> frame{0};
};

AudioTap taps[kAudioTapCount];
AudioCounters counters;
TraceRing<AudioEvent, kAudioEventCapacity> events;

constexpr auto relaxed = std::memory_order_relaxed;

bool valid_tap(int32_t tap) { return tap >= 0 && tap < kAudioTapCount; }

// A separate load and store, not one atomic step: two threads bumping the same counter could lose
// a count, so each counter needs a single writer. The taps use fetch_add because they can have
// more than one.
void bump(std::atomic<uint64_t>& counter) { counter.store(counter.load(relaxed) + 1, relaxed); }

}  // namespace

void diag_audio_set_tap_rate(int32_t tap, int32_t rate) {
  // A rate of 0 is ignored, so the tap keeps the rate it had.
  if (valid_tap(tap) && rate != 0) taps[tap].rate.store(rate, relaxed);
}

int32_t diag_audio_tap_rate(int32_t tap) { return valid_tap(tap) ? taps[tap].rate.load(relaxed) : kAudioDefaultRate; }

void diag_audio_reset() {
  for (AudioTap& tap : taps) {
    tap.frames.store(0, relaxed);
    tap.nonzero.store(0, relaxed);
    tap.audible.store(0, relaxed);
    tap.peak.store(0, relaxed);
  }
  for (auto* counter : {&counters.render_calls, &counters.skips, &counters.underruns, &counters.mutes,
                        &counters.unmutes})
    counter->store(0, relaxed);
  counters.queue_high.store(0, relaxed);
  counters.queue_low.store(-1, relaxed);
  counters.frame.store(0, relaxed);
  events.reset();
}

void diag_audio_set_frame(uint32_t frame) { counters.frame.store(frame, relaxed); }

void diag_audio_tap_feed(int32_t tap, const int16_t* frames, uint32_t n) {
  if (!valid_tap(tap) || frames == nullptr || n == 0) return;
  const FrameLoudness loudness = frame_loudness(frames, n);
  AudioTap& t = taps[tap];
  t.nonzero.fetch_add(loudness.nonzero, relaxed);
  t.audible.fetch_add(loudness.audible, relaxed);
  int32_t seen = t.peak.load(relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as the peak is stored or another
  // thread has stored one at least as high. With 100 stored and 300 measured, a rival 500 makes
  // seen 500 and the loop stops.
  while (int32_t(loudness.peak) > seen && !t.peak.compare_exchange_weak(seen, int32_t(loudness.peak), relaxed)) {
  }
  t.frames.fetch_add(n, relaxed);
}

void diag_audio_event(uint16_t kind, int64_t a, int64_t b) {
  const uint32_t value = uint32_t(b);
  // total() is read before the push, so it is the sequence number of this event. Both arguments
  // are cut to 32 bits.
  events.push({events.total(), taps[0].frames.load(relaxed), counters.frame.load(relaxed), kind, 0, int32_t(a), value});
  switch (kind) {
    case kAudioEventRender:
      bump(counters.render_calls);
      // Renders with values 700, 300 and 500 leave queue_high at 700 and queue_low at 300.
      counters.queue_high.store(std::max(counters.queue_high.load(relaxed), value), relaxed);
      // Compared unsigned, so the first value replaces the unset -1.
      if (value < uint32_t(counters.queue_low.load(relaxed))) counters.queue_low.store(int32_t(value), relaxed);
      break;
    case kAudioEventSkip: bump(counters.skips); break;
    case kAudioEventUnderrun: bump(counters.underruns); break;
    case kAudioEventMute: bump(counters.mutes); break;
    case kAudioEventUnmute: bump(counters.unmutes); break;
    // Other kinds are kept in the ring only.
    default: break;
  }
}

void diag_audio_stats_get(AudioStatsSnapshot* out) {
  if (out == nullptr) return;
  for (int i = 0; i < kAudioTapCount; ++i) {
    out->frames[i] = taps[i].frames.load(relaxed);
    out->nonzero[i] = taps[i].nonzero.load(relaxed);
    out->audible[i] = taps[i].audible.load(relaxed);
    out->peak[i] = taps[i].peak.load(relaxed);
  }
  out->render_calls = counters.render_calls.load(relaxed);
  out->skips = counters.skips.load(relaxed);
  out->underruns = counters.underruns.load(relaxed);
  out->queue_high = counters.queue_high.load(relaxed);
  const int32_t low = counters.queue_low.load(relaxed);
  out->queue_low = low == -1 ? 0 : low;
  out->mutes = counters.mutes.load(relaxed);
  out->unmutes = counters.unmutes.load(relaxed);
  out->event_total = events.total();
}

uint64_t diag_audio_tap_frames(int32_t tap) { return valid_tap(tap) ? taps[tap].frames.load(relaxed) : 0; }
uint64_t diag_audio_event_total() { return events.total(); }
uint32_t diag_audio_events_copy(AudioEvent* out, uint32_t n) { return events.copy_newest(out, n); }

const char* diag_audio_event_name(uint16_t kind) {
  static const char* const names[] = {"?",      "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
  return kind < std::size(names) ? names[kind] : "?";
}
