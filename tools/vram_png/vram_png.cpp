/*
 * Unpacks 16-bit pixels, red in the lowest five bits, into RGB bytes and encodes them through
 * stb_image_write.
 */
#include "tools/vram_png/vram_png.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool write_vram_png(const char* path, const uint16_t* vram, int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    for (int k = 0; k < 3; ++k) {
      const int v = (vram[i] >> (5 * k)) & 0x1F;
      // Refilling the low bits from the top three stretches 31 to 255 (248 | 7), not 248; 0 stays
      // 0.
      rgb[i * 3 + size_t(k)] = uint8_t(v << 3 | v >> 2);
    }
  }
  return write_rgb_png(path, rgb.data(), width, height);
}

bool write_rgb_png(const char* path, const uint8_t* rgb, int width, int height) {
  // The stride is in bytes, so rows must be packed without padding.
  return stbi_write_png(path, width, height, 3, rgb, width * 3) != 0;
}
