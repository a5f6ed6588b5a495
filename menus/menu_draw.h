// Drawing into a software menu image: text in the menu font, filled and
// outlined rectangles and the footer's button icons, all clipped to the image.
#pragma once

#include <cstdint>

// ARGB pixels, row-major without padding.
struct MenuCanvas {
  uint32_t* pixels;
  int width, height;
};

// Letters a..z are drawn upper-case, codes outside the font as '?'; the pen
// advances 8 * scale per character.
void menu_draw_text(const MenuCanvas& canvas, int x, int y, const char* text, uint32_t colour, int scale);
void menu_draw_rect_outline(const MenuCanvas& canvas, int x, int y, int width, int height, uint32_t colour);
void menu_fill_rect(const MenuCanvas& canvas, int x, int y, int width, int height, uint32_t colour);

enum class MenuIcon { dpad, cross, square, circle };
// Within about 17 x 17 pixels right of x, around row 433.
void menu_draw_button_icon(const MenuCanvas& canvas, MenuIcon icon, int x);
