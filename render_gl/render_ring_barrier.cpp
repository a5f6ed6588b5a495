// The barrier: the emulation thread parks the worker and takes the GL
// context, then gives it back.
#include "render_gl/render_ring_state.h"

using VarnlodeV4::counter_add;
using VarnlodeV4::render_ring;
using VarnlodeV4::RenderCommandRing;

void gl_rt_acquire(const char* reason) {
  RenderCommandRing& ring = render_ring();
  if (!ring.running.load() || gl_on_render_thread() || ring.held.load()) return;
  const uint64_t started = gl_now_ns();
  // The worker parks only when it has caught up, and commands recorded earlier must run before the
  // caller draws.
  gl_ring_drain();
  {
    std::lock_guard guard(ring.lock);
    ring.acquire_requested.store(1);
    ring.work_cv.notify_all();
  }
  if (!ring.worker_parked.load()) {
    VarnlodeV4::ring_wake_worker(ring);
    // The worker releases the context before it sets worker_parked, so the bind below never finds
    // it current on both threads.
    VarnlodeV4::ring_producer_wait(ring, [&ring] { return !ring.worker_parked.load(); });
  }
  ring.config.bind_context(ring.config.user, 1);
  ring.held.exchange(1);
  counter_add(ring.acquires, 1);
  // Includes the drain, the parking and the bind.
  const uint64_t waited = gl_now_ns() - started;
  counter_add(ring.acquire_ns, waited);

  const uint64_t count = ring.acquire_log_count.load(std::memory_order_relaxed);
  auto& slot = ring.acquire_log[count % kAcquireLogEntries];
  slot.frame.store(ring.frames_produced.load(std::memory_order_relaxed), std::memory_order_relaxed);
  slot.wait_ns.store(waited, std::memory_order_relaxed);
  slot.reason.store(reason != nullptr ? reason : "?", std::memory_order_relaxed);
  // Stored last with release order, so a reader that sees the new count also sees the slot's
  // contents.
  ring.acquire_log_count.store(count + 1, std::memory_order_release);
}

void gl_rt_release() {
  RenderCommandRing& ring = render_ring();
  if (!ring.running.load() || !ring.held.load()) return;
  // Released before the request is cleared, because the worker binds the context as soon as it
  // leaves its wait.
  ring.config.bind_context(ring.config.user, 0);
  {
    std::lock_guard guard(ring.lock);
    ring.acquire_requested.store(0);
    ring.work_cv.notify_all();
  }
  ring.held.exchange(0);
  counter_add(ring.releases, 1);
}
