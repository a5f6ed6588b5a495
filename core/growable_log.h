// A log array that grows by doubling from a first capacity, for the undo
// logs of render-pass checkpoints.
#pragma once

#include <cstdint>
#include <cstdlib>

// False, leaving the log as it was, when the memory cannot be had.
template <class Entry>
bool psx_grow_log(Entry*& log, uint32_t& capacity, uint32_t first_capacity) {
  const uint32_t grown_capacity = capacity ? capacity * 2 : first_capacity;
  void* grown = std::realloc(log, sizeof(Entry) * size_t(grown_capacity));
  if (!grown) return false;
  log = static_cast<Entry*>(grown);
  capacity = grown_capacity;
  return true;
}
