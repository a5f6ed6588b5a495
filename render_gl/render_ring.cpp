// The producer side of the command ring: start and stop, reservations,
// frame markers with backpressure, drains and the counters.
#include "render_gl/render_ring_state.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/platform.h"

namespace VarnlodeV4 {

namespace {

// A sleeping worker is woken only after this much work, so commits stay free
// of locks; frame ends, drains and full rings always wake it.
constexpr uint64_t kWakeBatchBytes = 0x20000;
// Covers streams of tiny records: 256 bare 16-byte records are only 4096 bytes, far short of the
// byte threshold, yet they still wake the worker.
constexpr uint64_t kWakeBatchRecords = 256;

// Zero needs its own test, since 0 & (0 - 1) is 0 and would pass.
bool power_of_two(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Runs before the worker thread exists, so relaxed stores are enough: creating the thread makes
// them visible to it. Equal positions mean an empty ring. running is left alone, because
// gl_ring_start sets it itself.
void reset_ring_state(RenderCommandRing& ring) {
  ring.tick_deadline_ns = 0;
  for (auto* word : {&ring.write_pos, &ring.read_pos, &ring.frames_produced, &ring.frames_consumed}) {
    word->store(0, std::memory_order_relaxed);
  }
  for (auto* flag : {&ring.worker_sleeping, &ring.producer_waiting, &ring.acquire_requested,
                     &ring.stop_requested, &ring.worker_parked, &ring.held}) {
    flag->store(0, std::memory_order_relaxed);
  }
  ring.reservation_pending = false;
  ring.read_pos_seen = 0;
  ring.pending_start = ring.pending_size = 0;
  ring.bytes_since_wake = ring.records_since_wake = 0;
  ring.next_sequence = 0;
  for (auto* counter : {&ring.records, &ring.bytes, &ring.acquires, &ring.releases, &ring.oversize,
                        &ring.backpressure_waits, &ring.ring_full_waits, &ring.backpressure_ns,
                        &ring.ring_full_ns, &ring.acquire_ns, &ring.ring_high_water, &ring.render_busy_ns,
                        &ring.render_idle_ns, &ring.stall_count, &ring.acquire_log_count}) {
    counter->store(0, std::memory_order_relaxed);
  }
  for (auto& slot : ring.acquire_log) {
    slot.frame.store(0, std::memory_order_relaxed);
    slot.wait_ns.store(0, std::memory_order_relaxed);
    slot.reason.store(nullptr, std::memory_order_relaxed);
  }
}

// Reads the worker's position afresh; the high water is sampled here, at
// every wake batch and every full ring, not at each commit.
[[gnu::noinline]] uint64_t refresh_read_pos(RenderCommandRing& ring) {
  ring.read_pos_seen = ring.read_pos.load();
  // Positions are running byte counts that are masked only to index the buffer, so their
  // difference is the number of unread bytes.
  const uint64_t filled = ring.write_pos.load(std::memory_order_relaxed) - ring.read_pos_seen;
  if (filled > ring.ring_high_water.load(std::memory_order_relaxed)) {
    ring.ring_high_water.store(filled, std::memory_order_relaxed);
  }
  return ring.read_pos_seen;
}

// Tests the remembered position first and reads the worker's only when that one says full. With a
// 1048576-byte ring, read_pos_seen 0 and end 1048592, the first test fails to fit; if the worker
// is really at 4096, the distance is 1044496 and there is room. A distance of exactly size still
// fits, as a full ring cannot be mistaken for an empty one.
bool ring_full_before(RenderCommandRing& ring, uint64_t end) {
  return end - ring.read_pos_seen > ring.size && end - refresh_read_pos(ring) > ring.size;
}

// Waits until the record ending at end fits behind the worker. Kept out of
// line so the reservation's fast path saves no registers.
[[gnu::cold, gnu::noinline]] void wait_for_space(RenderCommandRing& ring, uint64_t end) {
  // The worker may be asleep on commits too few to reach a wake batch. Without this wake both
  // threads would sleep, each waiting for the other.
  ring_wake_worker(ring);
  ring_producer_wait(ring, [&] { return end - ring.read_pos.load() > ring.size; });
  refresh_read_pos(ring);
}

// The counted and timed wait, used for reservations. Frame markers call wait_for_space directly,
// so their waits do not enter these counters.
[[gnu::cold, gnu::noinline]] void wait_for_record_space(RenderCommandRing& ring, uint64_t end) {
  counter_add(ring.ring_full_waits, 1);
  const uint64_t waited_from = gl_now_ns();
  wait_for_space(ring, end);
  counter_add(ring.ring_full_ns, gl_now_ns() - waited_from);
  ring.stall_count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

RenderCommandRing g_render_ring;

void ring_wake_worker(RenderCommandRing& ring) {
  ring.bytes_since_wake = 0;
  ring.records_since_wake = 0;
  // Callers publish write_pos before this test, while the worker sets worker_sleeping before it
  // tests write_pos, so at least one of them sees the other. Taking the lock keeps the
  // notification from falling between the worker's check and its wait.
  if (ring.worker_sleeping.load()) {
    std::lock_guard guard(ring.lock);
    ring.work_cv.notify_all();
  }
}

}  // namespace VarnlodeV4

using VarnlodeV4::counter_add;
using VarnlodeV4::render_ring;
using VarnlodeV4::RenderCommandRing;

uint64_t gl_now_ns() { return platform_monotonic_ns(); }

// Returns 1 with the worker started and the context handed over, or 0 with the context still on,
// or back on, the caller. The config is copied, but user is passed on as a pointer and must stay
// valid until the ring stops.
int gl_ring_start(const RenderRingConfig* config) {
  RenderCommandRing& ring = render_ring();
  if (config == nullptr || ring.running.load() || config->execute == nullptr || config->bind_context == nullptr ||
      config->size < kRenderRingMinSize || !VarnlodeV4::power_of_two(config->size)) {
    return 0;
  }
  // aligned_alloc wants a size that is a multiple of the alignment; a power of two of at least 1
  // MiB is one.
  auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(64, config->size));
  if (buffer == nullptr) return 0;

  VarnlodeV4::reset_ring_state(ring);
  ring.buffer = buffer;
  ring.size = config->size;
  ring.mask = config->size - 1;
  // A record that does not fit before the buffer's end needs filler shorter than itself, so at
  // half the ring the two together stay below size and fit once the worker catches up. Without the
  // limit, such a wait might never end. A 1 MiB ring allows 524288 bytes.
  ring.record_limit = std::min<uint64_t>(config->size / 2, UINT32_MAX & ~uint64_t{15});
  ring.max_frames = config->max_frames < 2 ? 1 : config->max_frames;
  ring.config = *config;

  // The worker takes the context, so the caller lets go of it first.
  ring.config.bind_context(ring.config.user, 0);
  // Set before the thread starts, so callbacks on the worker already find the ring running.
  ring.running.exchange(1);
  try {
    ring.worker_thread = std::thread([&ring] { VarnlodeV4::render_ring_worker_main(ring); });
  } catch (const std::system_error&) {
    // No worker took the context, so the caller gets it back and can go on drawing by itself.
    ring.running.exchange(0);
    ring.config.bind_context(ring.config.user, 1);
    std::free(ring.buffer);
    ring.buffer = nullptr;
    return 0;
  }
  return 1;
}

// Hands out payload space the worker cannot see until gl_ring_commit. Only one reservation can be
// open at a time, and the call may block while the ring is full.
void* gl_ring_reserve(uint16_t op, uint16_t flags, uint32_t payload_size) {
  RenderCommandRing& ring = render_ring();
  if (op == 0 || !ring.running.load(std::memory_order_relaxed) || ring.reservation_pending) return nullptr;
  // In 64 bits: a payload size near 4 GiB must not wrap to a small record.
  const uint64_t rec = (uint64_t{payload_size} + 31) & ~uint64_t{15};
  // rec is the 16-byte header plus the payload, rounded up to 16: a payload of 20 gives 51 & ~15 =
  // 48, an empty one gives 16.
  if (rec > ring.record_limit) {
    counter_add(ring.oversize, 1);
    return nullptr;
  }
  const uint64_t write_pos = ring.write_pos.load(std::memory_order_relaxed);
  const uint64_t off = write_pos & ring.mask;
  // Records never wrap, so the payload is one contiguous block. In a 1 MiB ring with off 1048544
  // and rec 48, the last 32 bytes become filler and the record starts at offset 0. Offsets are
  // multiples of 16, so filler always has room for its header.
  const uint64_t filler = off + rec > ring.size ? ring.size - off : 0;
  const uint64_t start = write_pos + filler;
  const uint64_t end = start + rec;

  // Must come before the writes below, which could otherwise overwrite records the worker has not
  // executed yet.
  if (VarnlodeV4::ring_full_before(ring, end)) VarnlodeV4::wait_for_record_space(ring, end);
  // The filler is published by the commit together with the record.
  if (filler > 0) {
    *reinterpret_cast<RenderCommandHeader*>(ring.buffer + off) =
        RenderCommandHeader{static_cast<uint32_t>(filler), 0, 0, 0, 0};
  }
  auto* header = reinterpret_cast<RenderCommandHeader*>(ring.buffer + (start & ring.mask));
  *header = RenderCommandHeader{static_cast<uint32_t>(rec), static_cast<int16_t>(op), flags, payload_size,
                                ring.next_sequence++};
  ring.pending_start = start;
  ring.pending_size = rec;
  ring.reservation_pending = true;
  return header + 1;
}

// Publishes the pending record; without one it does nothing. The payload must be complete by now,
// because the worker may read it as soon as write_pos moves.
void gl_ring_commit() {
  RenderCommandRing& ring = render_ring();
  if (!ring.reservation_pending) return;
  ring.reservation_pending = false;
  const uint64_t write_pos = ring.pending_start + ring.pending_size;
  ring.write_pos.exchange(write_pos);

  counter_add(ring.records, 1);
  // Counts header and padding too, but not the filler.
  counter_add(ring.bytes, ring.pending_size);
  ring.bytes_since_wake += ring.pending_size;
  ring.records_since_wake += 1;
  if (ring.bytes_since_wake >= VarnlodeV4::kWakeBatchBytes ||
      ring.records_since_wake >= VarnlodeV4::kWakeBatchRecords) {
    // Besides sampling the high water, this moves read_pos_seen forward, so later reservations
    // seldom have to read the worker's line.
    VarnlodeV4::refresh_read_pos(ring);
    VarnlodeV4::ring_wake_worker(ring);
  }
}

// Call it with no reservation open: the marker is written at write_pos, where a pending record
// would already lie.
void gl_ring_end_frame() {
  RenderCommandRing& ring = render_ring();
  if (!ring.running.load(std::memory_order_relaxed)) return;
  // Raised before the marker is published, so frames_consumed cannot overtake it.
  ring.frames_produced.fetch_add(1);
  // The emulation thread draws directly: the frame is consumed as it ends.
  if (ring.held.load()) {
    ring.frames_consumed.fetch_add(1);
    return;
  }
  // Positions are multiples of 16, so the marker always fits before the end.
  const uint64_t write_pos = ring.write_pos.load(std::memory_order_relaxed);
  if (VarnlodeV4::ring_full_before(ring, write_pos + 16)) VarnlodeV4::wait_for_space(ring, write_pos + 16);
  *reinterpret_cast<RenderCommandHeader*>(ring.buffer + (write_pos & ring.mask)) =
      RenderCommandHeader{16, 0, kRenderFrameMarkerFlag, 0, ring.next_sequence++};
  ring.write_pos.exchange(write_pos + 16);
  VarnlodeV4::ring_wake_worker(ring);

  // With max_frames 1, 5 frames produced and 3 consumed, the difference of 2 makes the producer
  // wait until the fourth is consumed. The frame just ended may still be in flight.
  const auto too_far_ahead = [&ring] {
    return ring.frames_produced.load() - ring.frames_consumed.load() > static_cast<uint64_t>(ring.max_frames);
  };
  if (too_far_ahead()) {
    counter_add(ring.backpressure_waits, 1);
    const uint64_t waited_from = gl_now_ns();
    VarnlodeV4::ring_wake_worker(ring);
    VarnlodeV4::ring_producer_wait(ring, too_far_ahead);
    counter_add(ring.backpressure_ns, gl_now_ns() - waited_from);
    ring.stall_count.fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t gl_ring_frames_in_flight() {
  const RenderCommandRing& ring = render_ring();
  // The latest frame is not counted as ahead: 5 produced and 3 consumed give 1. Equal counts give
  // -1, which is returned as 0.
  const int64_t ahead =
      static_cast<int64_t>(ring.frames_produced.load(std::memory_order_relaxed) -
                           ring.frames_consumed.load(std::memory_order_relaxed)) - 1;
  return ahead > 0 ? ahead : 0;
}

// Returns once every committed record has been executed, since read_pos moves only after execute
// returns. While the barrier is held the worker is parked and could not make progress, so waiting
// would hang.
void gl_ring_drain() {
  RenderCommandRing& ring = render_ring();
  if (!ring.running.load(std::memory_order_relaxed) || ring.held.load()) return;
  const uint64_t target = ring.write_pos.load(std::memory_order_relaxed);
  if (ring.read_pos.load() == target) return;
  VarnlodeV4::ring_wake_worker(ring);
  VarnlodeV4::ring_producer_wait(ring, [&] { return ring.read_pos.load() != target; });
}

void gl_ring_stop() {
  RenderCommandRing& ring = render_ring();
  // The worker cannot join itself.
  if (!ring.running.load() || gl_on_render_thread()) return;
  const bool held = ring.held.load() != 0;
  if (!held) gl_ring_drain();
  {
    // The flags change under the lock so a worker about to wait cannot miss them. A parked worker
    // leaves its wait and, seeing the stop, does not take the context again.
    std::lock_guard guard(ring.lock);
    ring.acquire_requested.store(0);
    ring.stop_requested.store(1);
    ring.work_cv.notify_all();
  }
  // Only after the join is the buffer unused by the worker and the context free to bind here.
  ring.worker_thread.join();
  ring.running.exchange(0);
  ring.held.exchange(0);
  // A parked worker let go of the context already and the caller holds it.
  if (!held) ring.config.bind_context(ring.config.user, 1);
  std::free(ring.buffer);
  ring.buffer = nullptr;
}

// Each value is loaded on its own, so the figures may not belong to one instant. They stay
// readable after a stop, until the next start. The initialisers are positional and must follow the
// order of the struct's fields.
void gl_ring_get_stats(RenderThreadStats* out) {
  if (out == nullptr) return;
  const RenderCommandRing& ring = render_ring();
  constexpr auto relaxed = std::memory_order_relaxed;
  *out = RenderThreadStats{ring.records.load(relaxed),
                           ring.bytes.load(relaxed),
                           ring.frames_produced.load(relaxed),
                           ring.frames_consumed.load(relaxed),
                           ring.acquires.load(relaxed),
                           ring.releases.load(relaxed),
                           ring.oversize.load(relaxed),
                           ring.backpressure_waits.load(relaxed),
                           ring.ring_full_waits.load(relaxed),
                           ring.backpressure_ns.load(relaxed),
                           ring.ring_full_ns.load(relaxed),
                           ring.acquire_ns.load(relaxed),
                           ring.render_busy_ns.load(relaxed),
                           ring.render_idle_ns.load(relaxed),
                           ring.ring_high_water.load(relaxed),
                           ring.max_frames,
                           ring.running.load(relaxed),
                           ring.held.load(relaxed)};
}

int gl_ring_get_acquire_log(AcquireLogEntry* out, int n) {
  const RenderCommandRing& ring = render_ring();
  if (out == nullptr || n <= 0) return 0;
  int copied = 0;
  for (uint64_t i = 0; i < static_cast<uint64_t>(n) && i < static_cast<uint64_t>(kAcquireLogEntries); ++i) {
    // Re-read each time: an acquisition may land while the log is copied.
    const uint64_t count = ring.acquire_log_count.load(std::memory_order_acquire);
    // Also keeps count - 1 - i from wrapping below zero.
    if (i >= count) break;
    // With 70 acquisitions logged, i = 0 reads slot 69 % 64 = 5, the newest, and i = 63 reads slot
    // 6, the oldest still kept.
    const auto& slot = ring.acquire_log[(count - 1 - i) % kAcquireLogEntries];
    out[copied++] = AcquireLogEntry{slot.frame.load(std::memory_order_relaxed),
                                    slot.wait_ns.load(std::memory_order_relaxed),
                                    slot.reason.load(std::memory_order_relaxed)};
  }
  return copied;
}

int gl_ring_running() { return render_ring().running.load(std::memory_order_relaxed); }
int gl_rt_held() { return render_ring().held.load(std::memory_order_relaxed); }
uint64_t gl_ring_idle_ns() { return render_ring().render_idle_ns.load(std::memory_order_relaxed); }
uint64_t gl_ring_stall_count() { return render_ring().stall_count.load(std::memory_order_relaxed); }
