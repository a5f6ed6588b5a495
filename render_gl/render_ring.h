// The command ring of threaded rendering: the emulation thread writes one
// record per renderer operation, the render worker executes them in order
// with the GL context current. The barrier (gl_rt_acquire / gl_rt_release)
// parks the worker so the emulation thread can take the context.
#pragma once

#include <cstdint>

// Every record starts with this header; records are 16-byte aligned.
struct RenderCommandHeader {
  uint32_t record_size;   // bytes to the next record, a multiple of 16
  int16_t op;             // 0: filler or frame marker
  uint16_t flags;         // op 0: bit 15 marks a frame marker
  uint32_t payload_size;  // as the writer asked
  uint32_t sequence;      // running record number; 0 in fillers
};
static_assert(sizeof(RenderCommandHeader) == 16);

constexpr uint16_t kRenderFrameMarkerFlag = 0x8000;
constexpr uint64_t kRenderRingMinSize = 1u << 20;

struct RenderRingConfig {
  uint64_t size = 0;       // a power of two, at least kRenderRingMinSize
  int32_t max_frames = 0;  // frames the producer may run ahead; below 2 becomes 1
  void (*execute)(void* user, const RenderCommandHeader* header, const void* payload) = nullptr;
  // 1: make the GL context current on the calling thread; 0: release it.
  void (*bind_context)(void* user, int bind) = nullptr;
  void* user = nullptr;
  // Optional periodic work on the worker; returns the next deadline (0: none).
  uint64_t (*tick)(void* user, uint64_t now_ns) = nullptr;
};

struct AcquireLogEntry {
  uint64_t frame;      // frames produced at the acquisition
  uint64_t wait_ns;    // how long the acquisition took
  const char* reason;  // the caller's static name, never copied
};

constexpr int kAcquireLogEntries = 64;

// Counts since the last gl_ring_start.
struct RenderThreadStats {
  uint64_t records;
  uint64_t bytes;
  uint64_t frames_produced;
  uint64_t frames_consumed;
  uint64_t acquires;
  uint64_t releases;
  uint64_t oversize;
  uint64_t backpressure_waits;
  uint64_t ring_full_waits;
  uint64_t backpressure_ns;
  uint64_t ring_full_ns;
  uint64_t acquire_ns;
  uint64_t render_busy_ns;
  uint64_t render_idle_ns;
  uint64_t ring_high_water;
  int32_t max_frames;
  int32_t active;
  int32_t held;
};

// Monotonic nanoseconds: every time stamp of the threaded renderer.
uint64_t gl_now_ns();

// Producer side; all on the emulation thread.
int gl_ring_start(const RenderRingConfig* config);
// Where the payload goes; null for op 0, a stopped ring, a pending
// reservation or a record larger than half the ring (counted as oversize).
void* gl_ring_reserve(uint16_t op, uint16_t flags, uint32_t payload_size);
void gl_ring_commit();
void gl_ring_end_frame();
int64_t gl_ring_frames_in_flight();
void gl_ring_drain();
void gl_ring_stop();
void gl_ring_get_stats(RenderThreadStats* out);
// Up to n entries, newest first; returns how many were copied.
int gl_ring_get_acquire_log(AcquireLogEntry* out, int n);

// On the worker only: brings the next tick forward to deadline_ns.
void gl_ring_lower_tick_deadline(uint64_t deadline_ns);

int gl_ring_running();
int gl_rt_held();
int gl_on_render_thread();
uint64_t gl_ring_idle_ns();
uint64_t gl_ring_stall_count();

// The barrier: parks the worker and makes the context current on the caller
// until gl_rt_release. Does nothing on a stopped ring, on the worker or while
// already held. reason must outlive the process (null is logged as "?").
void gl_rt_acquire(const char* reason);
void gl_rt_release();
