// vram_png <dump> <out.png>: converts a raw 1 MiB video-memory dump
// (1024x512 little-endian 16-bit pixels) into a PNG.
#include <cstdio>
#include <vector>

#include "tools/vram_png/vram_png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vram_png <vram dump> <out.png>\n");
    return 2;
  }
  std::vector<uint16_t> vram(1024 * 512);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "vram_png: cannot open %s\n", argv[1]);
    return 1;
  }
  const size_t got = std::fread(vram.data(), 2, vram.size(), f);
  std::fclose(f);
  if (got != vram.size()) {
    std::fprintf(stderr, "vram_png: %s is not a 1 MiB video-memory dump\n", argv[1]);
    return 1;
  }
  if (!write_vram_png(argv[2], vram.data())) {
    std::fprintf(stderr, "vram_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
