/* The main loop of the picture programs: GP1 words once, then GP0 words
   drawn at once and again after every VBlank for as long as the program
   runs, so each frame's picture is new work for a renderer that skips
   presenting unchanged ones. `drawn_line` goes to the TTY after the first
   drawing. */
#ifndef FRAME_LOOP_H
#define FRAME_LOOP_H

#include <stdint.h>

void frame_loop_run(const uint32_t* gp1, unsigned gp1_count, const uint32_t* gp0, unsigned gp0_count,
                    const char* drawn_line);

#endif
