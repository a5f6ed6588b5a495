/* Shows a 320x240 picture of blocks and triangles, reports it on the TTY and
   draws it again after every VBlank for as long as it runs. */
#include "draw_frame_commands.h"
#include "frame_loop.h"

void program_main(void) {
  frame_loop_run(draw_frame_gp1, DRAW_FRAME_COUNT(draw_frame_gp1), draw_frame_gp0, DRAW_FRAME_COUNT(draw_frame_gp0),
                 "draw_frame: drawn\n");
}
