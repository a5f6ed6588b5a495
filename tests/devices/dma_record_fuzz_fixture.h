// The DMA and MDEC states the record fuzz entries load over and their seeds
// are saved from: a list walk, an SPU timer and a paced MDEC transfer under
// way, and an MDEC with a frame half read and a command collecting.
#pragma once

#include <cstring>

#include "core/core.h"
#include "devices/devices.h"
#include "gpu/gpu.h"

inline void dma_fuzz_busy_state() {
  psx_sched_zero();
  gpu_init();
  spu_init();
  mdec_init();
  dma_reset();
  uint8_t* ram = psx_mem_ram();
  const uint32_t list[] = {0x01000110, 0xE1000000, 0x00000000, 0x00FFFFFF};
  std::memcpy(ram + 0x100, list, sizeof list);
  dma_write_register_word(0x1F8010F0, 0x0FFFFFFF);
  dma_write_register_word(0x1F8010F4, 0x00FF0000);
  psx_scheduler.in_step = 1;  // no hold: the walk stays under way
  dma_write_register_word(0x1F8010A0, 0x100);
  dma_write_register_word(0x1F8010A8, 0x01000401);
  psx_scheduler.in_step = 0;
  dma_write_register_word(0x1F8010C0, 0x2000);
  dma_write_register_word(0x1F8010C4, 0x00020010);
  dma_write_register_word(0x1F8010C8, 0x01000201);
  dma_write_register_word(0x1F801080, 0x3000);
  dma_write_register_word(0x1F801084, 0x00000040);
  dma_write_register_word(0x1F801088, 0x01000201);
  dma_advance(1);
}

inline void mdec_fuzz_busy_state() {
  psx_sched_zero();
  mdec_init();
  const uint32_t words[] = {0x60000000};
  mdec_write_register(0x1F801820, words[0]);
  for (uint32_t i = 0; i < 32; ++i) mdec_write_register(0x1F801820, 0x05A805A8 + i);
  const uint32_t decode[] = {0x30000006, 0xFE000010, 0xFE000020, 0xFE000030, 0xFE000040, 0xFE000050, 0xFE000060};
  for (uint32_t w : decode) mdec_write_register(0x1F801820, w);
  for (int i = 0; i < 40; ++i) mdec_read_register(0x1F801820);
  psx_scheduler.cycle += 5000;
  mdec_write_register(0x1F801820, 0x20000004);
  mdec_write_register(0x1F801820, 0xFE001234);
}
