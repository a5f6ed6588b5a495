/*
 * Points entries of render_gl_hooks at the renderer's own functions.
 */
#include "gpu/hooks/render_gl.h"
#include "render_gl/render_gl.h"

void render_gl_install_hooks() {
  render_gl_hooks.gl_select_ops = gl_select_ops;
  render_gl_hooks.gl_hires_path_available = gl_hires_path_available;
}
