// The widescreen sites' filter, checked by the interpreter before every
// instruction that a site may widen: one bit per hashed word address, set by
// the widescreen engine where it lists a site. A clear bit means no site of
// any kind is listed there, so the interpreter runs the plain instruction at
// once.
#pragma once

#include <cstdint>

extern uint64_t gpu_ws_site_filter[1024];
inline bool gpu_ws_maybe_site(uint32_t address) {
  const uint32_t h = (address >> 2) & 0xFFFF;
  return (gpu_ws_site_filter[h >> 6] >> (h & 63)) & 1;
}
