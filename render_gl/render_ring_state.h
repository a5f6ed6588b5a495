// The one command ring's state, shared by the producer, the worker and the
// barrier. Positions and flags are published with full-barrier exchanges;
// counters other threads read are relaxed atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "render_gl/render_ring.h"

namespace VarnlodeV4 {

using RelaxedCounter = std::atomic<uint64_t>;

// One writer: a plain load and store, no locked instruction on the hot path.
inline void counter_add(RelaxedCounter& counter, uint64_t amount) {
  counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct AcquireLogSlot {
  std::atomic<uint64_t> frame;
  std::atomic<uint64_t> wait_ns;
  std::atomic<const char*> reason;
};

// The words one thread writes and the other polls sit on cache lines of
// their own, so the producer's commits and the worker's progress do not
// bounce each other's lines.
struct RenderCommandRing {
  uint8_t* buffer = nullptr;
  uint64_t size = 0;
  uint64_t mask = 0;
  // Half the ring, and never more than the header's 32-bit record size holds.
  uint64_t record_limit = 0;
  int32_t max_frames = 1;
  RenderRingConfig config;

  alignas(64) std::atomic<uint64_t> write_pos{0};
  alignas(64) std::atomic<uint64_t> read_pos{0};
  alignas(64) std::atomic<uint64_t> frames_produced{0};
  alignas(64) std::atomic<uint64_t> frames_consumed{0};

  alignas(64) std::atomic<int32_t> running{0};
  std::atomic<int32_t> worker_sleeping{0};
  std::atomic<int32_t> producer_waiting{0};
  std::atomic<int32_t> acquire_requested{0};
  std::atomic<int32_t> stop_requested{0};
  std::atomic<int32_t> worker_parked{0};
  std::atomic<int32_t> held{0};

  // The producer's own, and the counters it writes. read_pos_seen is the
  // worker's position as last read: it only ever lags, so a record that fits
  // behind it fits, and the worker's line is read only when it seems full.
  alignas(64) bool reservation_pending = false;
  uint64_t read_pos_seen = 0;
  uint64_t pending_start = 0;
  uint64_t pending_size = 0;
  uint64_t bytes_since_wake = 0;
  uint64_t records_since_wake = 0;
  uint32_t next_sequence = 0;
  RelaxedCounter records{0}, bytes{0}, acquires{0}, releases{0}, oversize{0};
  RelaxedCounter backpressure_waits{0}, ring_full_waits{0};
  RelaxedCounter backpressure_ns{0}, ring_full_ns{0}, acquire_ns{0};
  RelaxedCounter ring_high_water{0}, stall_count{0};

  // The worker's own, and the counters it writes.
  alignas(64) uint64_t tick_deadline_ns = 0;
  RelaxedCounter render_busy_ns{0}, render_idle_ns{0};

  alignas(64) AcquireLogSlot acquire_log[kAcquireLogEntries];
  RelaxedCounter acquire_log_count{0};

  std::thread worker_thread;
  std::mutex lock;
  std::condition_variable work_cv;
  std::condition_variable space_cv;
};

// Namespace scope rather than a function's static: no guard check on the
// per-record path.
extern RenderCommandRing g_render_ring;
inline RenderCommandRing& render_ring() { return g_render_ring; }

// Batches restart and a sleeping worker looks at the ring now.
void ring_wake_worker(RenderCommandRing& ring);

// Blocks the producer on space_cv while still_waiting() holds.
template <typename Condition>
void ring_producer_wait(RenderCommandRing& ring, Condition still_waiting) {
  std::unique_lock guard(ring.lock);
  ring.producer_waiting.exchange(1);
  while (still_waiting()) ring.space_cv.wait(guard);
  ring.producer_waiting.exchange(0);
}

void render_ring_worker_main(RenderCommandRing& ring);

}  // namespace VarnlodeV4
