// Lower layers own the declarations of what they ask of higher ones (their
// hooks/ headers) and start with neutral answers; each higher subsystem that
// has answers of its own installs them here, lowest first.
#include "shell/subsystem_hooks.h"

#include "cdrom/cdrom.h"
#include "devices/devices.h"
#include "diag/install_hooks.h"
#include "framegen/framegen.h"
#include "gpu/gpu.h"
#include "input/install_hooks.h"
#include "overlay/overlay.h"
#include "recompiled/recompiled.h"
#include "render_gl/render_gl.h"
#include "savestate/install_hooks.h"

void shell_install_subsystem_hooks() {
  recompiled_install_hooks();
  gpu_install_hooks();
  devices_install_hooks();
  diag_install_hooks();
  cdrom_install_hooks();
  input_install_hooks();
  render_gl_install_hooks();
  savestate_install_hooks();
  overlay_install_hooks();
  framegen_install_hooks();
  shell_install_hooks();
}
