/* The bare GP0 program's drawing, shared with the test that draws the same
   words straight into the software rasteriser: every word of video memory
   filled, then flat and shaded polygons, a rectangle, a line and a fill. */
#ifndef BARE_GP0_COMMANDS_H
#define BARE_GP0_COMMANDS_H

#include <stdint.h>

static const uint32_t bare_gp0_commands[] = {
    0xE1000400u,                                              /* drawing to the displayed area allowed */
    0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, /* draw anywhere, no offset */
    0x02203040u, 0x00000000u, 0x01000200u,                    /* fill each quarter of video memory */
    0x02402010u, 0x00000200u, 0x01000200u,
    0x02104020u, 0x01000000u, 0x01000200u,
    0x02302030u, 0x01000200u, 0x01000200u,
    0x200000F0u, 0x00140014u, 0x002800C8u, 0x00C8003Cu,        /* flat triangle */
    0x30FF0000u, 0x00300100u, 0x0000FF00u, 0x00200130u, 0x000000FFu, 0x00D00120u, /* shaded triangle */
    0x2800F0F0u, 0x00100020u, 0x00100060u, 0x00500028u, 0x00600070u,            /* flat quad */
    0x60F000F0u, 0x00A000A0u, 0x00300040u,                    /* rectangle */
    0x4000FFFFu, 0x00E00010u, 0x00300130u,                    /* line */
    0x02FFFFFFu, 0x00E000F0u, 0x00100020u,                    /* fill */
};

#define BARE_GP0_COMMAND_COUNT (sizeof bare_gp0_commands / sizeof bare_gp0_commands[0])

#endif
