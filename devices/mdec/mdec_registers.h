// The MDEC's window of the device table, its data and control/status words
// at 0x1F801820 and 0x1F801824: a word access reaches them only at their
// own address, a narrow store merges into the word as it reads. Made over
// the register functions, so a test can put its own under the same lanes.
#pragma once

#include "core/devices/device_table.h"
#include "core/devices/register_lanes.h"

template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t)>
constexpr DeviceRegisters mdec_register_lanes() {
  constexpr uint32_t kWord = 0x1F801824;
  return {0x1F801820,
          0x1F801828,
          [](uint32_t address) { return address & 3 ? 0 : Read(address); },
          word_lanes_read16<Read, kWord>,
          word_lanes_read8<Read, kWord>,
          [](uint32_t address, uint32_t value) {
            if (!(address & 3)) Write(address, value);
          },
          word_merge_write16<Read, Write, kWord>,
          word_merge_write8<Read, Write, kWord>};
}

extern const DeviceEntry kMdecDevice;
