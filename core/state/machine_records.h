// The machine's own save records, beside the devices' in the device table's
// list: the CPU's context, main RAM, the scratchpad, expansion memory, the
// interrupt registers, the root counters, the cycle counter, the
// instruction-cache tags, the code-dirty bitmap, the entry-reached flag, the
// CPU pipeline timing and the clock multiplier's state.
#pragma once

#include <span>

#include "core/devices/device_table.h"

std::span<const DeviceSection> machine_sections();
