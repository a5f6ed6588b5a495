// VBlank timing, video standard and SPU sample events.
#pragma once

#include <cstdint>

#include "core/hooks/devices.h"

constexpr uint32_t kVblankCyclesNtsc = 564480;
constexpr uint32_t kVblankCyclesPal = 677376;
constexpr uint32_t kSampleCycles = 768;

// Sample steps on a boundary of the scheduler's counter that the guest's
// clock (pending charges included) does not share: none when steps are exact.
struct VblankCounters {
  uint64_t boundary_disagreements;
};

void psx_vblank_add_cycles(uint32_t n);
void psx_vblank_step();
// The serial trace's total when psx_vblank_step last looked.
extern uint32_t psx_vblank_sio_trace_seen;
// Whether psx_vblank_step would note a serial exchange's change (and so the
// cycle at which it ran). Inline: quiet reads ask at every read.
inline bool psx_vblank_sio_change_pending() {
  return devices_sio_trace_total != psx_vblank_sio_trace_seen;
}
// Cycles to the next frame, 0 while one is due (held back or not): what an
// interrupt wait sees.
uint32_t psx_vblank_cycles_left();
// Whether a frame is due, delivered or held back.
bool psx_vblank_frame_due();
uint32_t psx_vblank_accum_get();
void psx_vblank_accum_set(uint32_t value);
int psx_vblank_set_pal(int pal);
int psx_vblank_is_pal();
uint32_t psx_vblank_standard_switches();
uint32_t psx_vblank_hblank_cycles();
uint32_t psx_vblank_lines_per_frame();
uint64_t psx_vblank_raised();
void psx_vblank_set_sample_hook(void (*hook)());
uint32_t psx_spu_sample_next_event();
void psx_spu_sample_step();
uint64_t psx_vblank_state_hash(uint64_t start);
void psx_vblank_state_get(uint32_t* accumulator, uint8_t* in_exception);
uint32_t psx_vblank_span_scaled(uint64_t start, uint64_t end, uint64_t rate, uint64_t cap);
const VblankCounters& psx_vblank_counters();
// Boot reset of the accumulator, the raise count and the SIO activity note.
void psx_vblank_reset();
