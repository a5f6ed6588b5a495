// Lower layers own the declarations of what they ask of higher ones (their
// hooks/ headers) and start with neutral answers; each higher subsystem that
// has answers of its own installs them here, lowest first.
#include "shell/subsystem_hooks.h"

#include "cdrom/install.h"
#include "devices/install.h"
#include "gpu/install.h"

void shell_install_subsystem_hooks() {
  gpu_install();
  devices_install();
  cdrom_install();
}
