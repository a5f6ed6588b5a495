// The DMA controller's window of the device table, 0x1F801080-0x1F8010FF:
// word registers whose narrow stores carry their lanes with the lanes' mask.
// Made over the register functions, so a test can put its own under the
// same lanes.
#pragma once

#include "core/devices/device_table.h"
#include "core/devices/register_lanes.h"

template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t, uint32_t)>
constexpr DeviceRegisters dma_register_lanes() {
  constexpr uint32_t kWord = 0x1F8010FC;
  return {0x1F801080,
          0x1F801100,
          Read,
          word_lanes_read16<Read, kWord>,
          word_lanes_read8<Read, kWord>,
          [](uint32_t address, uint32_t value) { Write(address, value, 0xFFFFFFFF); },
          word_lanes_write16<Write, kWord>,
          word_lanes_write8<Write, kWord>};
}

extern const DeviceEntry kDmaDevice;
