// No OpenGL renderer: the software one draws alone.
#include "gpu/hooks/render_gl.h"

constinit RenderGlHooks render_gl_hooks = {
    .gl_select_ops = []() -> const RendererBackend* { return nullptr; },
    .gl_hires_path_available = [] { return 0; },
};
