// A small PNG writer: 8-bit RGB, one IDAT chunk of stored deflate blocks.
// The renderer's shots and the software present path both write with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes one chunk: length, type, data and the CRC-32 over type and data.
void gl_png_write_chunk(std::FILE* file, const char type[4], const uint8_t* data, size_t length);
// Writes the whole file from tightly packed RGB rows; 1 when all of it was
// written without a stream error, else 0.
int shell_write_png_rgb(std::FILE* file, const uint8_t* rgb, unsigned width, unsigned height);
// The renderer's shots and captures: the same, refusing an empty picture.
inline int gl_write_png(std::FILE* file, const uint8_t* rgb, int width, int height) {
  return width < 1 || height < 1 ? 0 : shell_write_png_rgb(file, rgb, unsigned(width), unsigned(height));
}
// Adler-32 as zlib streams end with it.
uint32_t shell_png_adler32(const uint8_t* data, size_t length);
// Writes tightly packed RGB rows as a PNG file: first under a temporary name
// beside it, then renamed over path, so a reader never sees half a file.
bool shell_write_png_file(const char* path, const uint8_t* rgb, unsigned width, unsigned height);
