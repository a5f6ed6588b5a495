// VBlank from guest cycles alone, the video standard, and the SPU sample
// events that call the audio hook on every 768-cycle boundary.
#include <algorithm>
#include <cstring>

#include "core/devices/device_table.h"
#include "core/hooks/devices.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/gpu.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kHblankNtsc = 2146;
constexpr uint32_t kHblankPal = 2157;
constexpr uint32_t kLinesNtsc = 263;
constexpr uint32_t kLinesPal = 314;
constexpr uint32_t kSioHoldFrames = 10;
constexpr uint8_t kVblankEventAux = 16;
constexpr uint16_t kSpuIrqEnable = 1u << 6;

struct VblankState {
  uint32_t vblank_cycles = kVblankCyclesNtsc;
  uint32_t hblank_cycles = kHblankNtsc;
  uint32_t lines_per_frame = kLinesNtsc;
  uint32_t pal = 0;
  uint32_t video_standard_changes = 0;
  uint32_t accumulator = 0;
  std::atomic<uint64_t> cycle_paced_raise = 0;  // sampled by the watchdog
  uint64_t sio_change_cycle = 0;
  void (*sample_hook)() = nullptr;
  int32_t spu_events = -1;
  VblankCounters counters = {};
};
VblankState v;

// Only the exact value "0" switches the sample events off, unlike the usual
// "begins with 0" switches.
[[gnu::noinline]] int32_t read_spu_events_switch() {
  const char* value = platform_env_text("PSX_SPU_SAMPLE_EVENTS");
  return value && std::strcmp(value, "0") == 0 ? 0 : 1;
}

// Asked at every device step and next-event query.
[[gnu::always_inline]] inline bool spu_events_on() {
  if (v.spu_events < 0) [[unlikely]] v.spu_events = read_spu_events_switch();
  return v.spu_events == 1;
}

// The cycle from which a card exchange no longer holds the frame back.
uint64_t sio_hold_release() { return v.sio_change_cycle + uint64_t(kSioHoldFrames) * v.vblank_cycles; }

bool sio_holds_frame() {
  if (!devices_hooks.sio_exchange_active()) return false;
  const uint64_t now = psx_sched_now();
  const uint64_t since = now > v.sio_change_cycle ? now - v.sio_change_cycle : 0;
  return since < uint64_t(kSioHoldFrames) * v.vblank_cycles;
}

// The frame is due, but a card exchange holds it back.
bool frame_held_by_sio() { return v.accumulator >= v.vblank_cycles && !psx_irq_in_exception() && sio_holds_frame(); }

// A frame held back by a card exchange is let go at the hold's end, or at an
// SIO event or register access that ends the exchange or notes new activity:
// the scheduler stops at every SIO event, and a change outside the steps
// runs the events at the next charge (devices_events_changed). Up to then
// the devices step in whole chunks.
uint32_t cycles_to_next_frame() {
  if (v.accumulator < v.vblank_cycles) return v.vblank_cycles - v.accumulator;
  if (!frame_held_by_sio()) return 0;
  const uint64_t release = sio_hold_release();
  const uint64_t now = psx_sched_now();
  return uint32_t(std::min<uint64_t>(release - now, kNoDeviceEvent - 1));
}

void deliver_frame() {
  v.accumulator -= v.vblank_cycles;
  psx_irq_reset_dispatch_count();
  uint64_t now = psx_sched_now();
  diagnostics_hooks.diag_event_ring_push(kEventDeq, kVblankEventAux, uint32_t(now));
  diagnostics_hooks.diag_event_ring_push(kEventEnq, kVblankEventAux, uint32_t(now + v.vblank_cycles));
  psx_memory_map.i_stat |= 1;
  psx_irq_update_cause();
  if (diag_device_trace_on) diagnostics_hooks.diag_devtrace_record(kIrqVblank, 0);
  relaxed_bump(v.cycle_paced_raise);
  diagnostics_hooks.diag_event_ring_mark(kEventIstatRaise, 0);
  gpu_hooks.gpu_vblank();
  psx_sched_gate_poll();
  if (v.sample_hook) v.sample_hook();
  devices_events_changed();  // the frame's host work may reach any device
}

// Out of line: the step runs at every device step and a frame is rarely due.
[[gnu::noinline]] void deliver_due_frames() {
  while (v.accumulator >= v.vblank_cycles) {
    if (sio_holds_frame()) return;
    deliver_frame();
  }
}

}  // namespace

uint32_t psx_vblank_sio_trace_seen = 0;

namespace {

// Inline in the device step, which runs at every event run's chunk.
[[gnu::always_inline]] inline void step_frames() {
  const uint32_t trace = devices_sio_trace_total;
  if (trace != psx_vblank_sio_trace_seen) {
    psx_vblank_sio_trace_seen = trace;
    v.sio_change_cycle = psx_sched_now();
  }
  if (v.accumulator < v.vblank_cycles || psx_irq_in_exception()) return;
  deliver_due_frames();
}

}  // namespace

void psx_vblank_add_cycles(uint32_t n) {
  v.accumulator += n;
  step_frames();
}

void psx_vblank_step() { step_frames(); }

bool psx_vblank_frame_due() { return v.accumulator >= v.vblank_cycles; }


uint32_t psx_vblank_cycles_left() { return v.accumulator >= v.vblank_cycles ? 0 : v.vblank_cycles - v.accumulator; }
uint32_t psx_vblank_accum_get() { return v.accumulator; }
void psx_vblank_accum_set(uint32_t value) {
  v.accumulator = value;
  devices_events_changed();
}

int psx_vblank_set_pal(int pal) {
  uint32_t want = pal != 0;
  if (want == v.pal) return 0;
  psx_timers_settle();
  v.pal = want;
  v.vblank_cycles = want ? kVblankCyclesPal : kVblankCyclesNtsc;
  devices_events_changed();
  v.hblank_cycles = want ? kHblankPal : kHblankNtsc;
  v.lines_per_frame = want ? kLinesPal : kLinesNtsc;
  ++v.video_standard_changes;
  psx_timers_settle();
  return 1;
}

int psx_vblank_is_pal() { return int(v.pal); }
uint32_t psx_vblank_standard_switches() { return v.video_standard_changes; }
uint32_t psx_vblank_hblank_cycles() { return v.hblank_cycles; }
uint32_t psx_vblank_lines_per_frame() { return v.lines_per_frame; }
uint64_t psx_vblank_raised() { return relaxed_get(v.cycle_paced_raise); }
void psx_vblank_set_sample_hook(void (*hook)()) {
  v.sample_hook = hook;
  devices_events_changed();
}
const VblankCounters& psx_vblank_counters() { return v.counters; }

// The hook is checked first: it is set only when audio runs from sample
// events, and every next-event query of the scheduler asks.
uint32_t psx_spu_sample_next_event() {
  if (!v.sample_hook || !spu_events_on() || !(devices_hooks.spu_control() & kSpuIrqEnable)) return kNoDeviceEvent;
  return kSampleCycles - uint32_t(psx_sched_now() % kSampleCycles);
}

void psx_spu_sample_step() {
  if (!v.sample_hook || !spu_events_on()) return;
  uint64_t cycle = psx_scheduler.cycle;
  uint64_t now = psx_sched_now();
  if (cycle % kSampleCycles == 0 && now % kSampleCycles != 0) ++v.counters.boundary_disagreements;
  if ((devices_hooks.spu_control() & kSpuIrqEnable) && now % kSampleCycles == 0) v.sample_hook();
}

uint64_t psx_vblank_state_hash(uint64_t h) {
  uint8_t bytes[13];
  psx_store32(bytes, v.accumulator);
  std::memcpy(bytes + 4, &v.sio_change_cycle, 8);
  bytes[12] = uint8_t(psx_irq_in_exception());
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

void psx_vblank_state_get(uint32_t* accumulator, uint8_t* in_exception) {
  if (accumulator) *accumulator = v.accumulator;
  if (in_exception) *in_exception = uint8_t(psx_irq_in_exception());
}

uint32_t psx_vblank_span_scaled(uint64_t start, uint64_t end, uint64_t rate, uint64_t cap) {
  if (start >= end || rate == 0) return 0;
  uint64_t span = end - start < cap ? end - start : cap;
  uint64_t scaled = span * 1000 / rate;
  return scaled < 2 ? 0 : uint32_t(scaled - 1);
}

void psx_vblank_reset() {
  v.accumulator = 0;
  devices_events_changed();
  relaxed_set(v.cycle_paced_raise, 0);
  psx_vblank_sio_trace_seen = devices_sio_trace_total;
  v.sio_change_cycle = psx_sched_now();
}

// Frames are delivered whatever the mask: a wait on any line sees them.
constinit const DeviceEntry kVblankDevice = {
    .name = "vblank",
    .step = psx_vblank_add_cycles,
    .cycles_to_next_event = cycles_to_next_frame,
    .cycles_to_next_irq = [](uint32_t lines) {
      return lines & (1u << kIrqVblank) ? psx_vblank_cycles_left() : kNoDeviceEvent;
    },
    .cycles_to_next_wake = [](uint32_t) { return psx_vblank_cycles_left(); },
    .events_count_down = true,
};

// The sample events raise no line of their own: only a wait on the SPU's
// sees them.
constinit const DeviceEntry kSpuSamplesDevice = {
    .name = "spu_samples",
    .step = [](uint32_t) { psx_spu_sample_step(); },
    .cycles_to_next_event = psx_spu_sample_next_event,
    .cycles_to_next_wake = [](uint32_t lines) {
      return lines & (1u << kIrqSpu) ? psx_spu_sample_next_event() : kNoDeviceEvent;
    },
    .events_count_down = true,
};
