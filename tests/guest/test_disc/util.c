/* CRC-32 of what the program computed, and waiting for a DMA channel. */
#include "test_disc.h"

uint32_t crc32_update(uint32_t crc, const void* bytes, uint32_t length) {
  const uint8_t* p = (const uint8_t*)bytes;
  crc = ~crc;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void dma_wait(int channel) {
  while (DMA_CHCR(channel) & 0x01000000u) {
  }
  MEMORY_BARRIER();
}
