// How the GTE's widescreen queries reach the engine (filled by gpu_init).
#pragma once

#include <cstdint>

struct WsGteLink {
  void (*count_projections)(int32_t n) = nullptr;
  int (*frame_is_2d)() = nullptr;
  int (*nclip_widening)() = nullptr;
};

void gpu_ws_link_gte();

// In an object of its own: the queries pull nothing else of the GPU.
extern WsGteLink ws_gte_link;
