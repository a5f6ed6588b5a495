// The subsystems above the core as the program starts them: each registers
// its devices in the core's device table and fills the core's hooks of it.
// A fixture that runs devices through the bus installs them in its SetUp.
#pragma once

#include "cdrom/install_hooks.h"
#include "devices/install_hooks.h"
#include "gpu/install_hooks.h"

inline void install_machine_subsystems() {
  gpu_install_hooks();
  devices_install_hooks();
  cdrom_install_hooks();
}
