// Lower layers own the declarations of what they ask of higher ones (their
// hooks/ headers) and start with neutral answers; each higher subsystem that
// has answers of its own installs them here, lowest first.
#include "shell/subsystem_hooks.h"

#include "framegen/framegen.h"
#include "render_gl/render_gl.h"

void shell_install_subsystem_hooks() {
  render_gl_install_hooks();
  framegen_install_hooks();
}
