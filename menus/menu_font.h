// The menus' 8x8 font: the public-domain basic Latin set (font8x8_basic) for
// codes 32 (space) to 90 ('Z'), one byte per row from the top, bit 0 the
// leftmost pixel.
#pragma once

#include <cstdint>

constexpr int kMenuFontFirst = 32;
constexpr int kMenuFontLast = 90;
extern const uint8_t kMenuFont[kMenuFontLast - kMenuFontFirst + 1][8];
