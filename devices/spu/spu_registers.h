// The SPU's window of the device table, 0x1F801C00-0x1F801FFF: halfword
// registers that take word and halfword accesses at their own address and
// no bytes. Made over the register functions, so a test can put its own
// under the same lanes.
#pragma once

#include "core/devices/device_table.h"

template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t)>
constexpr DeviceRegisters spu_register_lanes() {
  return {0x1F801C00, 0x1F802000, Read, Read, nullptr, Write, Write, nullptr};
}

extern const DeviceEntry kSpuDevice;
