/* CRC-32 of what the program computed, and waiting for a DMA channel. */
#include "test_disc.h"

/* Table-driven: the display checksums cover 150 KiB each. */
uint32_t crc32_update(uint32_t crc, const void* bytes, uint32_t length) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      table[i] = c;
    }
  }
  const uint8_t* p = (const uint8_t*)bytes;
  crc = ~crc;
  for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFFu];
  return ~crc;
}

void dma_wait(int channel) {
  while (DMA_CHCR(channel) & 0x01000000u) {
  }
  MEMORY_BARRIER();
}
