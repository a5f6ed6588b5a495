// The DMA work in progress, which the bus and translated code's RAM stores read.
#pragma once

#include <cstdint>

// A non-zero depth marks memory writes as DMA writes.
struct DmaActivity {
  int32_t depth;
  int32_t channel;  // -1 when none
  uint32_t address;
  uint32_t length;
  uint32_t pc;
};
extern DmaActivity dma_activity;
