// The present thread: the render worker draws each frame into one of 2 to 4
// present slots and queues it with a fence; this thread waits for the fence,
// shows the slot and swaps, so the worker never waits for the swap.
#pragma once

#include <cstdint>

struct PresentThreadConfig {
  int32_t slots = 0;  // 2, 3 or 4
  // On the present thread: 1 makes its context current (non-zero result on
  // success), 0 releases it and its slot objects at exit.
  int (*bind_context)(void* user, int bind) = nullptr;
  // Shows one slot after its render fence; returns the fence after which the
  // slot may be drawn into again (0: none).
  uint64_t (*present)(void* user, int slot, uint64_t render_fence) = nullptr;
  // Deletes a fence nobody will wait for; optional.
  void (*delete_fence)(void* user, uint64_t fence) = nullptr;
  void* user = nullptr;
};

struct PresentThreadStats {
  uint64_t submits;
  uint64_t presents;
  uint64_t waits;  // submits that found no free slot
  uint64_t wait_ns;
  uint64_t swap_ns_total;
  uint64_t swap_ns_max;
  int32_t slots;
  int32_t queued_high;  // longest queue just after a submit
};

constexpr int kPresentSlotsMin = 2;
constexpr int kPresentSlotsMax = 4;

// What threaded rendering's start brings up.
struct PresentThreadRequest {
  int32_t enabled = 0;
  int32_t slots = 3;
};

// Called before threaded rendering starts; slots are clamped to 2..4.
void gl_configure_present_thread(int enable, int slots);
PresentThreadRequest gl_present_thread_request();

int gl_present_thread_start(const PresentThreadConfig* config);
// On the render worker: queues the current slot with its render fence and
// takes the next free one, waiting when every slot is queued or presenting.
// Returns the new current slot, or -1 when the thread is not active. The
// taken slot's presented fence goes to out_presented_fence (the caller then
// owns it) or, without one, is deleted.
int gl_present_thread_submit(uint64_t render_fence, uint64_t* out_presented_fence, uint64_t* out_wait_ns);
// -1 while the thread is not active.
int gl_present_thread_current_slot();
// Waits until no slot is queued or being presented.
void gl_present_thread_flush();
// Presents what is queued, then ends and joins the thread.
void gl_present_thread_stop();
int gl_present_thread_active();
void gl_present_thread_get_stats(PresentThreadStats* out);
