// No OpenGL renderer in this build yet: selection falls back to software.
#include "render_gl/render_gl.h"

const RendererBackend* gl_select_ops() { return nullptr; }
int gl_hires_path_available() { return 0; }
