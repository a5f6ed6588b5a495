/* The frame of the render_texture guest program: each of sixteen tiles is
   drawn into video memory beside the display, then shown on the display as
   a textured quad that samples what was just drawn, so every frame renders
   to a texture and samples it sixteen times. Shared with the host
   benchmark that feeds the same words to the OpenGL renderer. The display
   is draw_frame's: 320x240, 15-bit, from the top-left of video memory. */
#ifndef RENDER_TEXTURE_COMMANDS_H
#define RENDER_TEXTURE_COMMANDS_H

#include <stdint.h>

#include "draw_frame_commands.h"

/* Tiles of 64x64 at (512 + 64 column, 256 + 64 row), four by four: all in
   the 15-bit texture page at (512, 256). */
#define RENDER_TEXTURE_TILES 16
#define RENDER_TEXTURE_TILE_X(k) (512u + ((k) % 4u) * 64u)
#define RENDER_TEXTURE_TILE_Y(k) (256u + ((k) / 4u) * 64u)
#define RENDER_TEXTURE_XY(x, y) ((x) | (y) << 16) /* both unsigned */
#define RENDER_TEXTURE_PAGE (8u | 1u << 4 | 2u << 7)

#define RENDER_TEXTURE_AREA(x0, y0, x1, y1) \
  0xE3000000u | (x0) | (y0) << 10, 0xE4000000u | (x1) | (y1) << 10

/* Tile k: a Gouraud quad over it and a flat triangle across it, then the
   display's 80x60 cell k drawn as a quad textured from the tile. */
#define RENDER_TEXTURE_TILE(k)                                                                   \
  RENDER_TEXTURE_AREA(RENDER_TEXTURE_TILE_X(k), RENDER_TEXTURE_TILE_Y(k),                        \
                      RENDER_TEXTURE_TILE_X(k) + 63u, RENDER_TEXTURE_TILE_Y(k) + 63u),           \
      0x38000000u | (0x10u * (k)), RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k), RENDER_TEXTURE_TILE_Y(k)), \
      0x0000C000u, RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k) + 64u, RENDER_TEXTURE_TILE_Y(k)),  \
      0x00C00000u, RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k), RENDER_TEXTURE_TILE_Y(k) + 64u),  \
      0x00C0C0C0u, RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k) + 64u, RENDER_TEXTURE_TILE_Y(k) + 64u), \
      0x20F0F000u, RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k) + 8u, RENDER_TEXTURE_TILE_Y(k) + 8u), \
      RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k) + 56u, RENDER_TEXTURE_TILE_Y(k) + 20u),         \
      RENDER_TEXTURE_XY(RENDER_TEXTURE_TILE_X(k) + 20u, RENDER_TEXTURE_TILE_Y(k) + 56u),         \
      RENDER_TEXTURE_AREA(0u, 0u, 319u, 239u),                                                   \
      0x2C808080u, RENDER_TEXTURE_XY((k) % 4u * 80u, (k) / 4u * 60u),                            \
      (((k) / 4u * 64u) << 8) | ((k) % 4u * 64u),                                                \
      RENDER_TEXTURE_XY((k) % 4u * 80u + 80u, (k) / 4u * 60u),                                   \
      RENDER_TEXTURE_PAGE << 16 | (((k) / 4u * 64u) << 8) | ((k) % 4u * 64u + 63u),              \
      RENDER_TEXTURE_XY((k) % 4u * 80u, (k) / 4u * 60u + 60u),                                   \
      (((k) / 4u * 64u + 63u) << 8) | ((k) % 4u * 64u),                                          \
      RENDER_TEXTURE_XY((k) % 4u * 80u + 80u, (k) / 4u * 60u + 60u),                             \
      (((k) / 4u * 64u + 63u) << 8) | ((k) % 4u * 64u + 63u)

static const uint32_t render_texture_gp0[] = {
    0xE1000400u, /* drawing to the display allowed */
    0xE5000000u, /* no offset */
    RENDER_TEXTURE_TILE(0u),  RENDER_TEXTURE_TILE(1u),  RENDER_TEXTURE_TILE(2u),  RENDER_TEXTURE_TILE(3u),
    RENDER_TEXTURE_TILE(4u),  RENDER_TEXTURE_TILE(5u),  RENDER_TEXTURE_TILE(6u),  RENDER_TEXTURE_TILE(7u),
    RENDER_TEXTURE_TILE(8u),  RENDER_TEXTURE_TILE(9u),  RENDER_TEXTURE_TILE(10u), RENDER_TEXTURE_TILE(11u),
    RENDER_TEXTURE_TILE(12u), RENDER_TEXTURE_TILE(13u), RENDER_TEXTURE_TILE(14u), RENDER_TEXTURE_TILE(15u),
};

#endif
