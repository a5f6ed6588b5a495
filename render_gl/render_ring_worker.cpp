// The render worker: executes the ring's records in order, spins briefly
// when it runs dry, then sleeps, parks at the barrier or finishes.
#include "render_gl/render_ring_state.h"

#include "platform/platform.h"

namespace VarnlodeV4 {

namespace {

thread_local bool t_on_render_thread = false;

// 1024 rounds of four checks: a producer a few microseconds behind is picked
// up without a condition-variable round trip.
constexpr int kSpinChecks = 4096;

void run_tick_when_due(RenderCommandRing& ring) {
  if (ring.config.tick == nullptr || ring.tick_deadline_ns == 0) return;
  const uint64_t now = gl_now_ns();
  if (ring.tick_deadline_ns > now) return;
  ring.tick_deadline_ns = 0;
  const uint64_t next = ring.config.tick(ring.config.user, now);
  // The tick may have lowered the deadline itself; keep the earlier one.
  if (next != 0 && (ring.tick_deadline_ns == 0 || next < ring.tick_deadline_ns)) ring.tick_deadline_ns = next;
  ring.render_busy_ns.fetch_add(gl_now_ns() - now, std::memory_order_relaxed);
}

// Executes the records published when it starts (the tick gets its turn
// after them); read_pos follows each one, so the producer never overwrites
// the record being executed.
void execute_published(RenderCommandRing& ring, uint64_t& cursor) {
  const uint64_t busy_from = gl_now_ns();
  const uint64_t published = ring.write_pos.load();
  while (cursor != published) {
    const auto* header = reinterpret_cast<const RenderCommandHeader*>(ring.buffer + (cursor & ring.mask));
    if (header->op != 0) {
      ring.config.execute(ring.config.user, header, header + 1);
    } else if (header->flags & kRenderFrameMarkerFlag) {
      ring.frames_consumed.fetch_add(1);
    }
    cursor += header->record_size;
    ring.read_pos.exchange(cursor);
    if (ring.producer_waiting.load()) {
      std::lock_guard guard(ring.lock);
      ring.space_cv.notify_all();
    }
  }
  ring.render_busy_ns.fetch_add(gl_now_ns() - busy_from, std::memory_order_relaxed);
}

bool spin_for_records(const RenderCommandRing& ring, uint64_t cursor) {
  for (int round = 0; round < kSpinChecks / 4; ++round) {
    for (int check = 0; check < 4; ++check) {
      if (ring.write_pos.load(std::memory_order_acquire) != cursor) return true;
      cpu_pause();
    }
  }
  return false;
}

// Sleeps until records, a due tick, a barrier request or a stop; parks while
// the barrier holds the context. Returns false when the worker is to finish.
bool sleep_path(RenderCommandRing& ring, uint64_t cursor, bool& bound) {
  const uint64_t idle_from = gl_now_ns();
  std::unique_lock guard(ring.lock);
  ring.worker_sleeping.exchange(1);
  while (ring.write_pos.load() == cursor && !ring.stop_requested.load() && !ring.acquire_requested.load()) {
    const uint64_t deadline = ring.tick_deadline_ns;
    if (deadline == 0) {
      ring.work_cv.wait(guard);
      continue;
    }
    const uint64_t now = gl_now_ns();
    if (deadline <= now) break;
    const uint64_t wait_ms = (deadline - now + 999'999) / 1'000'000;
    ring.work_cv.wait_for(guard, std::chrono::milliseconds(wait_ms));
  }
  ring.worker_sleeping.exchange(0);

  if (ring.acquire_requested.load() && ring.write_pos.load() == cursor) {
    guard.unlock();
    ring.config.bind_context(ring.config.user, 0);
    guard.lock();
    ring.worker_parked.exchange(1);
    ring.space_cv.notify_all();
    while (ring.acquire_requested.load() && !ring.stop_requested.load()) ring.work_cv.wait(guard);
    ring.worker_parked.exchange(0);
    if (ring.stop_requested.load()) {
      // The context stays with the emulation thread that held it.
      bound = false;
    } else {
      guard.unlock();
      ring.config.bind_context(ring.config.user, 1);
      guard.lock();
    }
  }
  const bool finish = ring.stop_requested.load() && ring.write_pos.load() == cursor;
  guard.unlock();
  ring.render_idle_ns.fetch_add(gl_now_ns() - idle_from, std::memory_order_relaxed);
  return !finish;
}

}  // namespace

void render_ring_worker_main(RenderCommandRing& ring) {
  platform_thread_set_name("varnlode-render");
  t_on_render_thread = true;
  ring.config.bind_context(ring.config.user, 1);
  bool bound = true;
  uint64_t cursor = ring.read_pos.load();
  for (;;) {
    run_tick_when_due(ring);
    if (ring.write_pos.load() != cursor) {
      execute_published(ring, cursor);
      continue;
    }
    if (spin_for_records(ring, cursor)) continue;
    if (!sleep_path(ring, cursor, bound)) break;
  }
  if (bound) ring.config.bind_context(ring.config.user, 0);
  t_on_render_thread = false;
}

}  // namespace VarnlodeV4

using VarnlodeV4::render_ring;

int gl_on_render_thread() { return VarnlodeV4::t_on_render_thread ? 1 : 0; }

void gl_ring_lower_tick_deadline(uint64_t deadline_ns) {
  if (deadline_ns == 0 || !VarnlodeV4::t_on_render_thread) return;
  auto& ring = render_ring();
  if (ring.tick_deadline_ns == 0 || deadline_ns < ring.tick_deadline_ns) ring.tick_deadline_ns = deadline_ns;
}
