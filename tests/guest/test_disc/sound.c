/* One SPU voice: a looping ADPCM sine block uploaded by DMA channel 4, read
   back the same way, and keyed on; its envelope is reported later. */
#include "test_disc.h"

#define SPU_REG(offset) IO16(0xBF801C00u + (offset))
#define SOUND_ADDRESS 0x1000u

/* round(7 * sin(2 pi k / 28)): filter 0, shift 0. */
static const int8_t sine[28] = {0,  2,  3,  4,  5,  6,  7,  7,  7,  6,  5,  4,  3,  2,
                                0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2};

static void transfer(uint32_t* words, uint32_t control, uint16_t mode) {
  SPU_REG(0x1AA) = 0x0000;
  SPU_REG(0x1A6) = SOUND_ADDRESS / 8;
  SPU_REG(0x1AA) = mode;
  MEMORY_BARRIER();
  DMA_MADR(4) = RAM_ADDRESS(words);
  DMA_BCR(4) = 1u << 16 | 4u;
  DMA_CHCR(4) = control;
  dma_wait(4);
}

uint32_t sound_start_voice(void) {
  static uint32_t block[4], back[4];
  uint8_t* bytes = (uint8_t*)block;
  bytes[0] = 0x00;
  bytes[1] = 0x07; /* loop start, loop end, repeat */
  for (int i = 0; i < 14; ++i) bytes[2 + i] = (uint8_t)((sine[2 * i] & 0xF) | ((sine[2 * i + 1] & 0xF) << 4));

  DPCR = DPCR | 0x00080000u;
  transfer(block, 0x01000201u, 0x0020);
  transfer(back, 0x01000200u, 0x0030);

  SPU_REG(0x000) = 0x3FFF;
  SPU_REG(0x002) = 0x3FFF;
  SPU_REG(0x004) = 0x1000;
  SPU_REG(0x006) = SOUND_ADDRESS / 8;
  SPU_REG(0x008) = 0x00FF;
  SPU_REG(0x00A) = 0x1FC0;
  SPU_REG(0x180) = 0x3FFF;
  SPU_REG(0x182) = 0x3FFF;
  SPU_REG(0x1AA) = 0x8000;
  SPU_REG(0x188) = 0x0001;
  return crc32_update(0, back, sizeof back);
}

/* The voice's envelope level and the end flags. */
uint32_t sound_voice_state(void) { return (uint32_t)SPU_REG(0x00C) << 16 | SPU_REG(0x19C); }
