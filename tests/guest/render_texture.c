/* Renders to a texture and samples it in the same frame, sixteen times a
   frame, after every VBlank for as long as it runs (render_texture_commands.h
   has the picture). The OpenGL renderer's render-to-texture figures come
   from this program. */
#include "frame_loop.h"
#include "render_texture_commands.h"

void program_main(void) {
  frame_loop_run(draw_frame_gp1, DRAW_FRAME_COUNT(draw_frame_gp1), render_texture_gp0,
                 DRAW_FRAME_COUNT(render_texture_gp0), "render_texture: drawn\n");
}
