// No OpenGL renderer in this build yet: selection falls back to software.
#include "render_gl/render_gl.h"

const RendererBackend* gl_select_ops() { return nullptr; }
int gl_hires_path_available() { return 0; }

int32_t gl_backdrop_stretch_on = 1;
int32_t gl_backdrop_stretch_pct = 0;
