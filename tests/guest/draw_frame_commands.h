/* The picture of the draw_frame guest program: GP1 words that show a 320x240
   15-bit display from the top-left of video memory, then GP0 words that draw
   into it. Shared with the host test that draws the same words into its own
   GPU and compares the window's picture with that display's read-out. */
#ifndef DRAW_FRAME_COMMANDS_H
#define DRAW_FRAME_COMMANDS_H

#include <stdint.h>

static const uint32_t draw_frame_gp1[] = {
    0x00000000u,                                 /* reset */
    0x08000001u,                                 /* 320x240, NTSC, 15-bit */
    0x05000000u,                                 /* display from (0, 0) */
    0x06000000u | 0x260u | (0xC60u << 12),       /* horizontal range */
    0x07000000u | 16u | (256u << 10),            /* vertical range */
    0x03000000u,                                 /* display on */
};

static const uint32_t draw_frame_gp0[] = {
    0xE1000400u,                                 /* drawing to the display allowed */
    0xE3000000u,                                 /* drawing area from (0, 0) */
    0xE4000000u | 319u | (239u << 10),           /* to (319, 239) */
    0xE5000000u,                                 /* no offset */
    0x02401810u, 0x00000000u, (240u << 16) | 320u,              /* dark blue background */
    0x020000F0u, 0x00200020u, (48u << 16) | 64u,                /* red block */
    0x0200E000u, 0x00400080u, (32u << 16) | 96u,                /* green block */
    0x2000E0F0u, (150u << 16) | 200u, (220u << 16) | 300u, (230u << 16) | 180u, /* yellow triangle */
    0x30FF0000u, (120u << 16) | 20u, 0x0000FF00u, (230u << 16) | 60u, 0x000000FFu, (200u << 16) | 140u,
    /* a shaded triangle from blue through green to red */
};

#define DRAW_FRAME_COUNT(words) (sizeof(words) / sizeof((words)[0]))

#endif
