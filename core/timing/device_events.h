// What a device answers for its cycles to the next event when it has none due
// (or its interrupt line is masked).
#pragma once

#include <cstdint>

constexpr uint32_t kNoDeviceEvent = 0xFFFFFFFF;

// The interrupt lines argument of an event query that masks none.
constexpr uint32_t kEveryIrqLine = 0xFFFFFFFF;
