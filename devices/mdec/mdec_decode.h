// The MDEC's arithmetic: run-length blocks, dequantisation, the two-pass
// integer IDCT and the YCbCr conversion, exact to the bit.
#pragma once

#include <array>
#include <cstdint>

// Stream index k -> storage position (zig-zag with rows and columns exchanged).
extern const std::array<uint8_t, 64> kMdecZag;

// Decodes one block from in[*pos .. count) with qtable into pixels (-128..127,
// row-major) through `scale` (M[k][j] at 8k + j). False, with the block
// zeroed, when no input is left.
bool mdec_decode_block(int16_t block[64], const uint8_t qtable[64], const int16_t scale[64], const uint16_t* in,
                       uint32_t* pos, uint32_t count);
// Coefficients to pixels in place.
void mdec_idct(int16_t block[64], const int16_t scale[64]);
// 8 pixels of a row (8 luma, 4 Cb, 4 Cr samples) to R, G, B bytes; xor 0x80
// makes them unsigned.
void mdec_convert_row24(const int16_t* y_row, const int16_t* cb, const int16_t* cr, uint8_t xor_mask, uint8_t* out);
// One pixel by the formulas, R, G, B each -128..127.
void mdec_convert_pixel(int y, int cb, int cr, int rgb[3]);
