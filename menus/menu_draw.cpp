/*
 * Paints text, rectangles and footer icons into an ARGB pixel array by overwriting pixels, without
 * blending. The drawing functions all end in put, which drops whatever falls outside the canvas,
 * so callers may pass positions partly or wholly off the image. Text is made of small filled
 * squares, one for each set bit of a glyph.
 */
#include "menus/menu_draw.h"

#include "menus/menu_font.h"

namespace {

void put(const MenuCanvas& canvas, int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  canvas.pixels[y * canvas.width + x] = colour;
}

// The unsigned cast keeps codes above 127 from turning negative. 'a' becomes 'A' (65) and takes
// entry 65 - 32 = 33; '_' (95) lies past the font and becomes '?'.
const uint8_t* glyph(char c) {
  int code = static_cast<unsigned char>(c);
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code < kMenuFontFirst || code > kMenuFontLast) code = '?';
  return kMenuFont[code - kMenuFontFirst];
}

constexpr int kIconTop = 427;
constexpr int kIconSpan = 13;  // rows 427..439, columns x + 3 .. x + 15

}  // namespace

void menu_fill_rect(const MenuCanvas& canvas, int x, int y, int width, int height, uint32_t colour) {
  for (int j = y; j < y + height; ++j)
    for (int i = x; i < x + width; ++i) put(canvas, i, j, colour);
}

void menu_draw_text(const MenuCanvas& canvas, int x, int y, const char* text, uint32_t colour, int scale) {
  // There is no line break handling: a newline is below the font's first code and is drawn as '?'.
  for (; *text != '\0'; ++text, x += 8 * scale) {
    const uint8_t* rows = glyph(*text);
    for (int row = 0; row < 8; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if ((rows[row] >> bit) & 1) menu_fill_rect(canvas, x + bit * scale, y + row * scale, scale, scale, colour);
  }
}

void menu_draw_rect_outline(const MenuCanvas& canvas, int x, int y, int width, int height, uint32_t colour) {
  for (int i = x; i < x + width; ++i) {
    put(canvas, i, y, colour);
    put(canvas, i, y + height - 1, colour);
  }
  for (int j = y; j < y + height; ++j) {
    put(canvas, x, j, colour);
    put(canvas, x + width - 1, j, colour);
  }
}

void menu_draw_button_icon(const MenuCanvas& canvas, MenuIcon icon, int x) {
  const int left = x + 3;
  switch (icon) {
    case MenuIcon::dpad:
      menu_fill_rect(canvas, left + 4, kIconTop, 5, kIconSpan, 0xFFD7DCE6);
      menu_fill_rect(canvas, left, kIconTop + 4, kIconSpan, 5, 0xFFD7DCE6);
      break;
    case MenuIcon::cross:
      // Each row's two pixels stay within the 13 columns.
      for (int k = 0; k < kIconSpan; ++k) {
        // Held at 11 so that the two-pixel run ends in column 12. Row 12 therefore repeats row 11,
        // while the other stroke mirrors it from column 11 down to 0.
        const int step = k < kIconSpan - 2 ? k : kIconSpan - 2;
        menu_fill_rect(canvas, left + step, kIconTop + k, 2, 1, 0xFF5FA8FF);
        menu_fill_rect(canvas, left + kIconSpan - 2 - step, kIconTop + k, 2, 1, 0xFF5FA8FF);
      }
      break;
    case MenuIcon::square:
      menu_draw_rect_outline(canvas, left, kIconTop, kIconSpan, kIconSpan, 0xFFFF7EB6);
      menu_draw_rect_outline(canvas, left + 1, kIconTop + 1, kIconSpan - 2, kIconSpan - 2, 0xFFFF7EB6);
      break;
    case MenuIcon::circle:
      // A ring between radii 6.5 and 8.5 around the middle of the icon area.
      for (int j = -9; j <= 9; ++j)
        for (int i = -9; i <= 9; ++i) {
          // Doubling the distance keeps the half radii whole: the limits are 13 * 13 = 169 and 17
          // * 17 = 289. Along a row, offsets 7 (196) and 8 (256) are painted; 6 (144) and 9 (324)
          // are not.
          const int d2 = 4 * (i * i + j * j);
          if (d2 >= 169 && d2 <= 289) put(canvas, left + 6 + i, kIconTop + 6 + j, 0xFFFF6B6B);
        }
      break;
  }
}
