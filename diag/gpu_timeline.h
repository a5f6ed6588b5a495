// GPU timeline: VBlank, display start, draw area, linked-list DMA, fills and
// presents, so a frame's GPU work lines up with its present. Records while
// not frozen.
#pragma once

#include <cstdint>

struct GpuTimelineEvent {
  uint64_t cycle;  // scheduler cycle
  uint32_t frame;  // host frame
  int32_t a;
  int32_t b;
  uint8_t kind;
};

constexpr uint32_t kGpuTimelineCapacity = 0x8000;

void diag_gpu_timeline_push(uint8_t kind, int32_t a, int32_t b);
void diag_gpu_timeline_freeze(int32_t flag);
uint64_t diag_gpu_timeline_total();
// 1 with the event copied while it is still in the ring, else 0.
int32_t diag_gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out);
const char* diag_gpu_timeline_kind_name(uint8_t kind);
