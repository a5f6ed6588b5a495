// A log array that grows by doubling from a first capacity, for the undo
// logs of render-pass checkpoints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What the logs grow with: the C library's realloc, or in tests one that
// runs out of memory.
using PsxLogRealloc = void* (*)(void*, std::size_t);
inline PsxLogRealloc psx_grow_log_realloc = [](void* log, std::size_t size) { return std::realloc(log, size); };

// False, leaving the log as it was, when the memory cannot be had.
template <class Entry>
bool psx_grow_log(Entry*& log, uint32_t& capacity, uint32_t first_capacity) {
  const uint32_t grown_capacity = capacity ? capacity * 2 : first_capacity;
  void* grown = psx_grow_log_realloc(log, sizeof(Entry) * size_t(grown_capacity));
  if (!grown) return false;
  log = static_cast<Entry*>(grown);
  capacity = grown_capacity;
  return true;
}
