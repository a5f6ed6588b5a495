/* The GPU side of the test disc: display set-up, VRAM uploads and
   read-backs through the GP0 port, and a frame built as an ordering table
   (cleared by DMA channel 6, sent by a channel-2 list): a Gouraud backdrop,
   the cube's Gouraud and textured triangles sorted by depth, a sprite, the
   MDEC picture and a line of text on top. */
#include "test_disc.h"

#define OT_ENTRIES 256
#define PACKET_WORDS 4096
#define TEXTURE_X 640
#define TEXTURE_Y 0
#define TEXTURE_SIZE 32
/* 15-bit texture pages: (x / 64) | (y / 256) << 4 | depth 2 << 7, drawing to
   the displayed area allowed. */
#define PAGE(x, y) (0x400u | 2u << 7 | ((y) / 256u) << 4 | (x) / 64u)

static uint32_t ot[OT_ENTRIES];
static uint32_t packets[PACKET_WORDS];
/* Next free word in packets. A frame takes at most 969: backdrop 9, twelve triangles 120, two
   sprites 12, and 18 glyphs of up to 46. */
static uint32_t packet_used;
static uint32_t geometry_crc;

void gpu_start_display(void) {
  GP1 = 0x00000000u;             /* reset */
  GP1 = 0x08000001u;             /* 320x240, NTSC, 15-bit */
  GP1 = 0x05000000u;             /* display from (0, 0) */
  GP1 = 0x06C60260u;             /* horizontal range */
  GP1 = 0x07040010u;             /* vertical range: lines 16 to 256 */
  GP0 = 0xE1000000u | PAGE(TEXTURE_X, TEXTURE_Y);
  GP0 = 0xE3000000u;             /* drawing area from (0, 0) */
  GP0 = 0xE4000000u | (SCREEN_H - 1u) << 10 | (SCREEN_W - 1u);
  GP0 = 0xE5000000u;             /* no offset */
  GP1 = 0x03000000u;             /* display on */
  GP1 = 0x04000002u;             /* DMA from RAM to GP0 */
  DPCR = DPCR | 0x08000800u;     /* channels 2 and 6 */
}

void gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* words) {
  GP0 = 0x01000000u;
  GP0 = 0xA0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  /* A word carries two 16-bit pixels, so w * h must be even. */
  for (uint32_t i = 0; i < w * h / 2; ++i) GP0 = words[i];
}

uint32_t gpu_vram_crc(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  /* A list started by frame_draw may still be feeding GP0, and this read must see the finished
     picture. */
  dma_wait(2);
  GP0 = 0x01000000u;
  GP0 = 0xC0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  uint32_t crc = 0;
  for (uint32_t i = 0; i < w * h / 2; ++i) {
    uint32_t word = GPUREAD;
    crc = crc32_update(crc, &word, 4);
  }
  return crc;
}

void gpu_upload_texture(void) {
  static uint32_t texels[TEXTURE_SIZE * TEXTURE_SIZE / 2];
  for (uint32_t y = 0; y < TEXTURE_SIZE; ++y)
    for (uint32_t x = 0; x < TEXTURE_SIZE; x += 2) {
      uint32_t pixel[2];
      for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t u = x + i;
        const uint32_t check = ((u >> 3) ^ (y >> 3)) & 1u;
        /* Red, green and blue take five bits each from bit 0 up: (8, 0) gives 31 | 8 << 10 =
           0x201F. Blue is never 0, so no texel is 0x0000, which the GPU would leave transparent. */
        pixel[i] = (check ? 31u : u) | (y << 5) | ((check ? 8u : 24u) << 10);
      }
      texels[(y * TEXTURE_SIZE + x) / 2] = pixel[0] | pixel[1] << 16;
    }
  gpu_upload(TEXTURE_X, TEXTURE_Y, TEXTURE_SIZE, TEXTURE_SIZE, texels);
}

/* Room for `words` command words behind a link word in slot `slot`. */
static uint32_t* add_packet(uint32_t slot, uint32_t words) {
  /* The new packet takes over the slot's old link and the slot then points at it, so packets
     within one slot are drawn in the reverse of the order they were added. */
  uint32_t* packet = &packets[packet_used];
  packet_used += words + 1;
  packet[0] = words << 24 | (ot[slot] & 0xFFFFFFu);
  ot[slot] = RAM_ADDRESS(packet);
  return packet + 1;
}

/* The masks keep a negative x out of y's half: (-1, 2) gives 0x0002FFFF. */
static uint32_t vertex(int32_t x, int32_t y) { return ((uint32_t)y & 0xFFFFu) << 16 | ((uint32_t)x & 0xFFFFu); }

static void backdrop(void) {
  /* The last slot is sent first, and ot_slot never returns it, so everything else covers the
     backdrop. */
  uint32_t* p = add_packet(OT_ENTRIES - 1, 8);
  p[0] = 0x38000000u | 0x401008u;
  p[1] = vertex(0, 0);
  p[2] = 0x402010u;
  p[3] = vertex(SCREEN_W, 0);
  p[4] = 0x100830u;
  p[5] = vertex(0, SCREEN_H);
  p[6] = 0x103020u;
  p[7] = vertex(SCREEN_W, SCREEN_H);
}

/* Bits 0, 1 and 2 of a corner's index choose the sign of x, y and z. */
static const int16_t corners[8][3] = {{-100, -100, -100}, {100, -100, -100}, {-100, 100, -100}, {100, 100, -100},
                                      {-100, -100, 100},  {100, -100, 100},  {-100, 100, 100},  {100, 100, 100}};
/* Each face goes round its edge in the same sense seen from outside; cube's facing test depends on
   that. */
static const uint8_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
static const uint32_t corner_colours[8] = {0x2020E0u, 0x20E020u, 0xE02020u, 0xE0E020u,
                                           0x20E0E0u, 0xE020E0u, 0xE0E0E0u, 0x808080u};

/* Farther triangles get higher slots and are drawn earlier: depth 700 goes to slot 175. The clamp
   to 1..254 keeps slot 0 for the overlays and 255 for the backdrop. */
static uint32_t ot_slot(uint32_t depth) {
  uint32_t slot = depth >> 2;
  return slot < 1 ? 1 : slot > OT_ENTRIES - 2 ? OT_ENTRIES - 2 : slot;
}

static void gouraud_triangle(const uint8_t* v, const uint32_t* xy, uint32_t depth) {
  uint32_t* p = add_packet(ot_slot(depth), 6);
  for (int i = 0; i < 3; ++i) {
    p[2 * i] = corner_colours[v[i]];
    p[2 * i + 1] = xy[i];
  }
  /* The command shares a word with the first colour, so it is merged in after the loop has stored
     that colour. */
  p[0] |= 0x30000000u;
}

static void textured_triangle(const uint32_t* xy, const uint8_t (*uv)[2], uint32_t depth) {
  uint32_t* p = add_packet(ot_slot(depth), 9);
  static const uint32_t shades[3] = {0x808080u, 0x60A0A0u, 0xA0A060u};
  for (int i = 0; i < 3; ++i) {
    p[3 * i] = shades[i];
    p[3 * i + 1] = xy[i];
    p[3 * i + 2] = (uint32_t)uv[i][1] << 8 | uv[i][0];
  }
  p[0] |= 0x34000000u;
  /* The second vertex's texture word carries the page in its upper half; the mask drops the
     drawing-to-display bit. */
  p[5] |= (PAGE(TEXTURE_X, TEXTURE_Y) & 0x1FFu) << 16;
}

static void cube(uint32_t angle) {
  static const uint8_t uv_first[3][2] = {{0, 0}, {31, 0}, {31, 31}};
  static const uint8_t uv_second[3][2] = {{0, 0}, {31, 31}, {0, 31}};
  gte_set_view(angle);
  for (int f = 0; f < 6; ++f) {
    const uint8_t* q = faces[f];
    /* Both halves share the diagonal from q[0] to q[2], which is why both UV sets contain (0, 0)
       and (31, 31). */
    const uint8_t halves[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (int h = 0; h < 2; ++h) {
      const uint8_t* t = halves[h];
      uint32_t xy[3], depth;
      const int facing = gte_triangle(corners[t[0]], corners[t[1]], corners[t[2]], xy, &depth);
      /* Taken before culling, so the CRC covers hidden triangles too. */
      geometry_crc = crc32_update(geometry_crc, xy, sizeof xy);
      geometry_crc = crc32_update(geometry_crc, &depth, 4);
      if (facing <= 0) continue;
      if (f & 1) textured_triangle(xy, h ? uv_second : uv_first, depth);
      else gouraud_triangle(t, xy, depth);
    }
  }
}

static void sprite(uint32_t page, uint32_t colour, int x, int y, uint32_t size) {
  uint32_t* p = add_packet(0, 5);
  /* A rectangle command has no page field, so the page is set just ahead of it in the same packet. */
  p[0] = 0xE1000000u | page;
  p[1] = 0x64000000u | colour;
  p[2] = vertex(x, y);
  p[3] = 0;
  p[4] = size << 16 | size;
}

/* 3x5 glyphs, the top row in the high bits. */
static const uint16_t digit_glyphs[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                                          0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
static const char letters[] = "VARNLODE";
static const uint16_t letter_glyphs[8] = {0x5B6A, 0x2BED, 0x6BAD, 0x6B6D, 0x4927, 0x2B6A, 0x6B6E, 0x79A7};

static uint16_t glyph(char c) {
  if (c >= '0' && c <= '9') return digit_glyphs[c - '0'];
  for (int i = 0; letters[i]; ++i)
    if (letters[i] == c) return letter_glyphs[i];
  return 0;
}

/* Each lit glyph pixel is a 2x2 rectangle. */
static void text(int x, int y, const char* s) {
  for (; *s; ++s, x += 8) {
    const uint16_t bits = glyph(*s);
    uint32_t lit = 0;
    /* The packet's length must be known before it is linked, so lit pixels are counted first;
       blank or unknown characters add no packet. */
    for (int i = 0; i < 15; ++i) lit += (bits >> i) & 1u;
    if (lit == 0) continue;
    uint32_t* p = add_packet(0, 3 * lit);
    for (int i = 0; i < 15; ++i) {
      if (!((bits >> (14 - i)) & 1u)) continue;
      p[0] = 0x60FFFFFFu;
      /* Bit 14 is the top left pixel: i = 7 is column 1, row 2, at (x + 2, y + 4). */
      p[1] = vertex(x + 2 * (i % 3), y + 2 * (i / 3));
      p[2] = 2u << 16 | 2u;
      p += 3;
    }
  }
}

static void frame_text(uint32_t frame, char* out) {
  const char* name = "VARNLODE ";
  int n = 0;
  while (name[n]) {
    out[n] = name[n];
    ++n;
  }
  char digits[8];
  int d = 0;
  /* Digits come out lowest first and are copied back reversed; testing at the end lets frame 0
     print "0". The longest line needs 20 bytes with its terminator. */
  do {
    digits[d++] = (char)('0' + frame % 10);
    frame /= 10;
  } while (frame);
  while (d) out[n++] = digits[--d];
  out[n] = 0;
}

void frame_draw(uint32_t angle, int sprite_x, int sprite_y, uint32_t frame) {
  /* The GPU may still be reading last frame's table and packets, which are about to be
     overwritten. */
  dma_wait(2);
  packet_used = 0;
  geometry_crc = 0;
  DMA_MADR(6) = RAM_ADDRESS(&ot[OT_ENTRIES - 1]);
  DMA_BCR(6) = OT_ENTRIES;
  DMA_CHCR(6) = 0x11000002u;
  /* The clear must finish before add_packet reads the slots, or it would wipe out links already
     made. */
  dma_wait(6);

  backdrop();
  cube(angle);
  char line[24];
  frame_text(frame, line);
  /* Added before the sprites in slot 0, hence drawn after them and on top. */
  text(8, 224, line);
  sprite(PAGE(TEXTURE_X, TEXTURE_Y), 0x808080u, sprite_x, sprite_y, TEXTURE_SIZE);
  sprite(PAGE(PICTURE_X, PICTURE_Y), 0x808080u, SCREEN_W - PICTURE_SIZE - 8, 8, PICTURE_SIZE);

  MEMORY_BARRIER();
  DMA_MADR(2) = RAM_ADDRESS(&ot[OT_ENTRIES - 1]);
  DMA_BCR(2) = 0;
  /* Returns with the transfer possibly still running; table and packets must stay untouched until
     dma_wait(2). */
  DMA_CHCR(2) = 0x01000401u;
}

uint32_t frame_geometry_crc(void) { return geometry_crc; }
