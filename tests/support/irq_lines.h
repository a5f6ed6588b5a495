// Sets the interrupt lines and mask the way devices and guest stores do:
// through psx_irq_raise and the mask register, so the interrupt service
// point's quiet word learns of a pending line as it does in a run.
#pragma once

#include <cstdint>

#include "core/core.h"

inline void set_irq_lines(uint32_t stat, uint32_t mask) {
  psx_memory_map.i_stat = 0;  // a clear never needs the service point
  psx_irq_write_imask(mask, ~0u, 4);
  for (int line = 0; line < 32; ++line) {
    if ((stat >> line) & 1) psx_irq_raise(line, 0);
  }
}
