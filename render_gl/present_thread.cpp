// The present thread and its slot ring. One lock and one condition guard
// everything; every change wakes all waiters.
#include "render_gl/present_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "render_gl/render_ring.h"

namespace VarnlodeV4 {

namespace {

enum SlotState : int32_t { slot_free = 0, slot_drawing = 1, slot_queued = 2, slot_presenting = 3 };

// The FIFO has four places whatever the slot count.
constexpr int kQueuePlaces = 4;

// A slot moves free, drawing, queued, presenting and back to free, with each step made under the
// lock. The submitting side owns a slot while it is drawing; the present thread owns it while it
// is presenting.
struct PresentSlotRing {
  PresentThreadConfig config;
  std::mutex lock;
  std::condition_variable cv;
  std::thread thread;
  std::atomic<int32_t> active{0};
  bool stop = false;
  bool started = false;
  int bind_result = 0;
  int32_t slot_state[kPresentSlotsMax] = {};
  uint64_t render_fence[kPresentSlotsMax] = {};
  // Left by the last present of a slot. It stays here until the slot is taken again or the thread
  // ends, and whoever removes it writes 0 so that it is deleted once.
  uint64_t presented_fence[kPresentSlotsMax] = {};
  int32_t queue[kQueuePlaces] = {};
  int32_t queue_head = 0;
  int32_t queue_count = 0;
  std::atomic<int32_t> current_slot{0};
  PresentThreadStats stats{};
};

PresentSlotRing& slot_ring() {
  static PresentSlotRing ring;
  return ring;
}

PresentThreadRequest g_request;

void present_thread_main(PresentSlotRing& ring) {
  platform_thread_set_name("varnlode-present");
  platform_thread_set_priority(PlatformPriority::above_normal);
  // The bind runs without the lock. gl_present_thread_start sleeps until started is set and then
  // reads bind_result, so both are written under one hold of the lock.
  const int bound = ring.config.bind_context(ring.config.user, 1);
  std::unique_lock guard(ring.lock);
  ring.bind_result = bound;
  ring.started = true;
  ring.cv.notify_all();
  if (bound == 0) return;

  for (;;) {
    while (ring.queue_count == 0 && !ring.stop) ring.cv.wait(guard);
    // Queued slots are always shown before the thread ends.
    if (ring.queue_count == 0) break;
    const int slot = ring.queue[ring.queue_head];
    ring.queue_head = (ring.queue_head + 1) % kQueuePlaces;
    ring.queue_count -= 1;
    ring.slot_state[slot] = slot_presenting;
    const uint64_t render_fence = ring.render_fence[slot];
    // The fence now belongs to the present callback, so the ring forgets it.
    ring.render_fence[slot] = 0;
    // The swap may block for a whole refresh. Dropping the lock lets the worker queue and take
    // other slots meanwhile; slot_presenting keeps this one from being taken.
    guard.unlock();

    const uint64_t began = gl_now_ns();
    const uint64_t presented_fence = ring.config.present(ring.config.user, slot, render_fence);
    const uint64_t took = gl_now_ns() - began;

    guard.lock();
    ring.stats.presents += 1;
    ring.stats.swap_ns_total += took;
    ring.stats.swap_ns_max = std::max(ring.stats.swap_ns_max, took);
    ring.presented_fence[slot] = presented_fence;
    ring.slot_state[slot] = slot_free;
    ring.cv.notify_all();
  }
  // Slots that were shown but never taken again still hold a fence. They are deleted before the
  // context is released below, because the callback may need it current.
  for (int slot = 0; slot < ring.config.slots; ++slot) {
    if (ring.presented_fence[slot] == 0) continue;
    if (ring.config.delete_fence != nullptr) ring.config.delete_fence(ring.config.user, ring.presented_fence[slot]);
    ring.presented_fence[slot] = 0;
  }
  guard.unlock();
  ring.config.bind_context(ring.config.user, 0);
}

// Searches round the ring from the slot after current, which itself comes last: with 3 slots and
// current 2 the order is 0, 1, 2. Returns -1 when none is free. The caller holds the lock.
int free_slot_after(const PresentSlotRing& ring, int current) {
  for (int k = 0; k < ring.config.slots; ++k) {
    const int slot = (current + 1 + k) % ring.config.slots;
    if (ring.slot_state[slot] == slot_free) return slot;
  }
  return -1;
}

}  // namespace

}  // namespace VarnlodeV4

using VarnlodeV4::slot_ring;

void gl_configure_present_thread(int enable, int slots) {
  VarnlodeV4::g_request = PresentThreadRequest{enable != 0 ? 1 : 0, std::clamp(slots, kPresentSlotsMin, kPresentSlotsMax)};
}

PresentThreadRequest gl_present_thread_request() { return VarnlodeV4::g_request; }

int gl_present_thread_start(const PresentThreadConfig* config) {
  auto& ring = slot_ring();
  if (config == nullptr || ring.active.load() || config->bind_context == nullptr || config->present == nullptr ||
      config->slots < kPresentSlotsMin || config->slots > kPresentSlotsMax) {
    return 0;
  }
  {
    std::lock_guard guard(ring.lock);
    ring.config = *config;
    // The ring is static and serves each start again, so everything left by an earlier run is
    // reset before the new thread can see it.
    ring.stop = false;
    ring.started = false;
    ring.bind_result = 0;
    for (int slot = 0; slot < kPresentSlotsMax; ++slot) {
      ring.slot_state[slot] = VarnlodeV4::slot_free;
      ring.render_fence[slot] = ring.presented_fence[slot] = 0;
    }
    // The render worker starts on slot 0.
    ring.slot_state[0] = VarnlodeV4::slot_drawing;
    ring.queue_head = ring.queue_count = 0;
    ring.current_slot.store(0, std::memory_order_relaxed);
    ring.stats = PresentThreadStats{};
    ring.stats.slots = config->slots;
  }
  try {
    ring.thread = std::thread([&ring] { VarnlodeV4::present_thread_main(ring); });
  } catch (const std::system_error&) {
    // active is still 0 here, so a later start can try again.
    return 0;
  }
  std::unique_lock guard(ring.lock);
  while (!ring.started) ring.cv.wait(guard);
  if (ring.bind_result != 0) {
    ring.active.store(1);
    return 1;
  }
  guard.unlock();
  // The join leaves ring.thread empty. Assigning a new thread over one that is still joinable
  // would terminate the process.
  ring.thread.join();
  return 0;
}

int gl_present_thread_submit(uint64_t render_fence, uint64_t* out_presented_fence, uint64_t* out_wait_ns) {
  // Cleared first, so the outputs are defined on the early return and when there is no fence or no
  // wait.
  if (out_presented_fence != nullptr) *out_presented_fence = 0;
  if (out_wait_ns != nullptr) *out_wait_ns = 0;
  auto& ring = slot_ring();
  if (!ring.active.load()) return -1;

  std::unique_lock guard(ring.lock);
  const int current = ring.current_slot.load(std::memory_order_relaxed);
  ring.render_fence[current] = render_fence;
  ring.slot_state[current] = VarnlodeV4::slot_queued;
  const int32_t queued_before = ring.queue_count;
  // Head 3 with one entry gives place (3 + 1) % 4 = 0. The queue cannot overflow: there are at
  // most four slots, and the current one was being drawn, so it is not in the queue yet.
  ring.queue[(ring.queue_head + ring.queue_count) % VarnlodeV4::kQueuePlaces] = current;
  ring.queue_count += 1;
  ring.stats.submits += 1;
  if (queued_before >= ring.stats.queued_high) ring.stats.queued_high = ring.queue_count;
  ring.cv.notify_all();

  int next = VarnlodeV4::free_slot_after(ring, current);
  if (next < 0) {
    ring.stats.waits += 1;
    // The clock is read only when no slot is free. The wait releases the lock, which the present
    // thread needs to free a slot, and the current slot may be the one that comes back.
    const uint64_t waited_from = gl_now_ns();
    while ((next = VarnlodeV4::free_slot_after(ring, current)) < 0) ring.cv.wait(guard);
    const uint64_t waited = gl_now_ns() - waited_from;
    ring.stats.wait_ns += waited;
    if (out_wait_ns != nullptr) *out_wait_ns = waited;
  }
  ring.slot_state[next] = VarnlodeV4::slot_drawing;
  ring.current_slot.store(next, std::memory_order_relaxed);
  const uint64_t presented_fence = ring.presented_fence[next];
  // Ownership leaves the ring here, so the present thread's exit loop cannot delete the fence a
  // second time.
  ring.presented_fence[next] = 0;
  if (out_presented_fence != nullptr) {
    *out_presented_fence = presented_fence;
  } else if (presented_fence != 0 && ring.config.delete_fence != nullptr) {
    // This runs on the submitting thread with the lock held, so delete_fence must not call ring
    // functions that take the lock.
    ring.config.delete_fence(ring.config.user, presented_fence);
  }
  return next;
}

int gl_present_thread_current_slot() {
  const auto& ring = slot_ring();
  return ring.active.load(std::memory_order_relaxed) ? ring.current_slot.load(std::memory_order_relaxed) : -1;
}

void gl_present_thread_flush() {
  auto& ring = slot_ring();
  if (!ring.active.load()) return;
  std::unique_lock guard(ring.lock);
  // Popping a slot and marking it presenting happen under one hold of the lock, so no slot slips
  // between the two tests. The slot being drawn does not count.
  const auto busy = [&ring] {
    if (ring.queue_count != 0) return true;
    for (int slot = 0; slot < ring.config.slots; ++slot) {
      if (ring.slot_state[slot] == VarnlodeV4::slot_presenting) return true;
    }
    return false;
  };
  while (busy()) ring.cv.wait(guard);
}

void gl_present_thread_stop() {
  auto& ring = slot_ring();
  if (!ring.active.load()) return;
  {
    std::lock_guard guard(ring.lock);
    ring.stop = true;
    ring.cv.notify_all();
  }
  // Joined without the lock, which the thread needs to drain the queue and finish. active drops
  // only afterwards, so a new start is refused until the old thread is gone.
  ring.thread.join();
  ring.active.store(0);
}

int gl_present_thread_active() { return slot_ring().active.load(std::memory_order_relaxed); }

void gl_present_thread_get_stats(PresentThreadStats* out) {
  if (out == nullptr) return;
  auto& ring = slot_ring();
  // Under the lock the counters agree with each other. They stay readable after a stop, until the
  // next start clears them.
  std::lock_guard guard(ring.lock);
  *out = ring.stats;
}
