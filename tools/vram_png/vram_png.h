// Writes a picture of the console's 1024x512 video memory as a PNG, so that
// a failing rasteriser case can be looked at.
#pragma once

#include <cstdint>

// 15-bit pixels expanded to 8 bits per channel; the mask bit is ignored.
// Returns true when the file was written.
bool write_vram_png(const char* path, const uint16_t* vram, int width = 1024, int height = 512);
// Rows of 8-bit R, G, B triples. Returns true when the file was written.
bool write_rgb_png(const char* path, const uint8_t* rgb, int width, int height);
