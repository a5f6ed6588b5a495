/* The kernel's text screen: the shell's request for a disc, and the reason
   when the boot stops (no disc to boot, an EXE that does not load). Lines
   of text in the kernel's own 5x7 font, drawn twice the size with the
   GPU's rectangles. The font lives in the ROM, not in the kernel's RAM. */
#include "kernel.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define BACKGROUND 0x00402010
#define TEXT_RECTANGLE 0x60E0E0E0
#define SCALE 2
#define GLYPH_ROWS 7
#define GLYPH_COLUMNS 5
#define CELL_WIDTH (6 * SCALE)
#define LINE_HEIGHT (10 * SCALE)
#define LEFT 16
#define TOP 40
#define SCREEN_WIDTH 320

#define FONT __attribute__((section(".rom.font")))
static const char glyph_chars[] FONT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:.;\\/_-(),'!?";
/* Rows top to bottom, bit 4 the leftmost column. */
static const uint8_t glyphs[][GLYPH_ROWS] FONT = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 17, 10, 4, 4, 4},    {31, 1, 2, 4, 8, 16, 31},     {14, 17, 19, 21, 25, 17, 14},
    {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},   {6, 8, 16, 30, 17, 17, 14},
    {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12},
    {0, 12, 12, 0, 12, 12, 0},    {0, 0, 0, 0, 0, 12, 12},      {0, 12, 12, 0, 12, 4, 8},
    {0, 16, 8, 4, 2, 1, 0},       {0, 1, 2, 4, 8, 16, 0},       {0, 0, 0, 0, 0, 0, 31},
    {0, 0, 0, 31, 0, 0, 0},       {2, 4, 8, 8, 8, 4, 2},        {8, 4, 2, 2, 2, 4, 8},
    {0, 0, 0, 0, 12, 4, 8},       {12, 4, 8, 0, 0, 0, 0},       {4, 4, 4, 4, 4, 0, 4},
    {14, 17, 1, 2, 4, 0, 4},
};

/* The glyph of a character, letters in either case; 0 for a space, '?'
   for anything the font lacks. */
static const uint8_t* glyph_of(char c) {
  if (c == ' ') return 0;
  c = (char)toupper(c);
  const char* at = strchr(glyph_chars, c);
  return glyphs[(at && c ? at : strchr(glyph_chars, '?')) - glyph_chars];
}

static void draw_char(char c, uint32_t x, uint32_t y) {
  const uint8_t* rows = glyph_of(c);
  if (!rows) return;
  for (uint32_t row = 0; row < GLYPH_ROWS; ++row) {
    for (uint32_t column = 0; column < GLYPH_COLUMNS; ++column) {
      if (!(rows[row] & (0x10 >> column))) continue;
      GP0 = TEXT_RECTANGLE;
      GP0 = (y + row * SCALE) << 16 | (x + column * SCALE);
      GP0 = SCALE << 16 | SCALE;
    }
  }
}

void screen_show(const char* const* lines, uint32_t count) {
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
  GP1 = 0x06C60260; /* horizontal display range */
  GP1 = 0x07042018; /* vertical display range */
  GP1 = 0x05000000; /* display starts at 0,0 */
  GP0 = 0xE1000400; /* drawing to the displayed area allowed */
  GP0 = 0xE3000000; /* drawing area from 0,0 */
  GP0 = 0xE403BD3F; /* to 319,239 */
  GP0 = 0xE5000000; /* no drawing offset */
  GP0 = 0x02000000 | BACKGROUND;
  GP0 = 0x00000000;
  GP0 = (240u << 16) | 320u;
  for (uint32_t line = 0; line < count; ++line) {
    uint32_t x = LEFT;
    for (const char* c = lines[line]; *c && x + CELL_WIDTH <= SCREEN_WIDTH; ++c, x += CELL_WIDTH) {
      draw_char(*c, x, TOP + line * LINE_HEIGHT);
    }
  }
  GP1 = 0x03000000; /* display on */
}
